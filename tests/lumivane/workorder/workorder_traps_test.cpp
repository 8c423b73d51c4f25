// The work-order builder's warnings about sandbox traps it can see in the
// folder and the scenario: a missing favicon, and identity values that
// encodeURIComponent escapes differently from the replay path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "lumivane/workorder/frontend_traps.hpp"
#include "support/result_matchers.hpp"
#include "support/tool_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using lumivane::workorder::buildWork;
using lumivane::workorder::componentEncoding;
using lumivane::workorder::faviconWarnings;
using lumivane::workorder::hasIconLink;
using lumivane::workorder::segmentWarnings;
using toolstest::Workspace;
using toolstest::writeFile;

// True when at least one warning contains the text as a plain substring. An empty list gives
// false, and extra warnings go unnoticed, so the tests check the list's size separately.
bool mentions(const std::vector<std::string>& warnings, std::string_view text) {
  return std::any_of(warnings.begin(), warnings.end(),
                     [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

// The rel value is matched as a list of whole words, ignoring case: "shortcut icon" counts because
// one of its words is icon, while "icons" and "apple-touch-icon" do not. A link written inside a
// comment, a script or a style is text to the browser and must not count, even when the script is
// never closed. The tag name must be exactly link, so "linked" fails too.
TEST(WorkorderTraps, IconLinkIsFoundOnlyInMarkup) {
  struct Case {
    const char* html;
    bool icon;
  };
  const Case cases[] = {
      {R"(<link rel="icon" href="data:,">)", true},
      {R"(<LINK REL=ICON HREF=i.png>)", true},
      {R"(<link rel="shortcut icon" href=favicon.png>)", true},
      {"<link\nhref='a.png'\trel='Icon'/>", true},
      {R"(<script src=a.js></script><style>p{}</style><link rel=icon href=x.png>)", true},
      {"", false},
      {"<!doctype html><title>icon</title>", false},
      {R"(<link rel="stylesheet" href="icon.css">)", false},
      {R"(<link rel="apple-touch-icon" href="t.png">)", false},
      {R"(<link rel="icons" href="t.png">)", false},
      {R"(<linked rel="icon">)", false},
      {R"(<meta name="rel" content="icon">)", false},
      {R"(<!-- <link rel="icon" href="data:,"> -->)", false},
      {R"(<script>document.head.insertAdjacentHTML('beforeend', '<link rel="icon">')</script>)", false},
      {R"(<SCRIPT>const s = "<link rel=icon>";</SCRIPT >)", false},
      {R"(<style>/* <link rel=icon> */</style>)", false},
      {R"(<script>never closed <link rel=icon>)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasIconLink(c.html), c.icon) << c.html;
}

TEST(WorkorderTraps, FaviconWarningUnlessListedAtTheRootOrLinked) {
  // Entries differ in their path only; size and third field are the same filler for each. The list
  // is taken by value, so moving the paths out leaves the caller's strings alone.
  auto manifest = [](std::vector<std::string> paths) {
    lumivane::Manifest m;
    for (auto& p : paths) m.files.push_back(lumivane::File{std::move(p), 1, std::string(64, '0')});
    return m;
  };
  // Has no icon link, so with this page the outcome depends on the manifest alone. The second
  // check below appends a link to show that it makes up for the missing file.
  const std::string plain = "<!doctype html><script src=app.js></script>";
  EXPECT_TRUE(faviconWarnings(manifest({"favicon.ico", "index.html"}), "index.html", plain).empty());
  EXPECT_TRUE(faviconWarnings(manifest({"index.html"}), "index.html", plain + "<link rel=icon href=i.png>").empty());

  // The browser asks at the origin's root, whatever folder the entry page is in.
  for (const auto& paths :
       {std::vector<std::string>{"game/index.html"}, std::vector<std::string>{"game/favicon.ico", "game/index.html"},
        std::vector<std::string>{"Favicon.ico", "game/index.html"}}) {
    // The three listings have no favicon at all, one beside the entry page, and one at the root
    // spelled with a capital F. The last shows that the name is compared with case.
    auto warnings = faviconWarnings(manifest(paths), "game/index.html", plain);
    // Stops the test here if the count is off, because the lines below read warnings[0].
    ASSERT_EQ(warnings.size(), 1u) << paths.front();
    EXPECT_TRUE(mentions(warnings, "no favicon.ico at the front-end's root")) << warnings[0];
    EXPECT_TRUE(mentions(warnings, "game/index.html")) << warnings[0];
    EXPECT_TRUE(mentions(warnings, R"(<link rel="icon" href="data:,">)")) << warnings[0];
  }
}

TEST(WorkorderTraps, ComponentEncodingIsEncodeURIComponents) {
  // Outputs of encodeURIComponent in a browser.
  EXPECT_EQ(componentEncoding("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  // A space becomes %20, not the + that form encoding would use, and a literal + becomes %2B.
  EXPECT_EQ(componentEncoding("a b:c@d/e?f#g;h,i$j&k+l=m"), "a%20b%3Ac%40d%2Fe%3Ff%23g%3Bh%2Ci%24j%26k%2Bl%3Dm");
  // Works on UTF-8 bytes: the two bytes of one accented letter give %C3%A9. The percent sign is
  // escaped as well, so text that is already encoded would be encoded again.
  EXPECT_EQ(componentEncoding("\xC3\xA9%"), "%C3%A9%25");
}

TEST(WorkorderTraps, SegmentWarningForEveryCharacterTheTwoEscapingsTreatApart) {
  // Escaped by encodeURIComponent but kept in the replay path, and the other
  // way round; then characters both keep, or both escape the same way.
  const std::string differs = "$&+:=@!'()*";
  // The loop below goes byte by byte, so the last two bytes, one letter in UTF-8, are each tried
  // alone as well.
  const std::string agrees = "AZaz09-_.~ /;,?#%\"<>[]^`{|}\x7F\xC3\xA9";
  for (char c : differs) {
    auto scenario = roundfixture::captureScenario(roundfixture::bookText(2)).value();
    // Puts the character in the middle of the value: ":" gives the revision "r:1", for which the
    // warning must quote "r%3A1". For "!" the quoted text is "r!1", since there it is the replay
    // path that escapes.
    scenario.inputs.revision = std::string("r") + c + "1";
    auto warnings = segmentWarnings(scenario);
    ASSERT_EQ(warnings.size(), 1u) << c;
    EXPECT_TRUE(mentions(warnings, R"(member "inputs.revision")")) << warnings[0];
    EXPECT_TRUE(mentions(warnings, "encodeURIComponent writes \"" + componentEncoding(scenario.inputs.revision)))
        << warnings[0];
  }
  for (char c : agrees) {
    auto scenario = roundfixture::captureScenario(roundfixture::bookText(2)).value();
    scenario.inputs.revision = std::string("r") + c + "1";
    // Printed as a number because some of these bytes are not printable. Going through unsigned
    // char shows 0xC3 as 195 on platforms where char is signed, not as a negative number.
    EXPECT_TRUE(segmentWarnings(scenario).empty()) << static_cast<int>(static_cast<unsigned char>(c));
  }
}

TEST(WorkorderTraps, EachIdentitySegmentIsNamed) {
  auto scenario = roundfixture::captureScenario(roundfixture::bookText(2)).value();
  scenario.inputs.projectId = "acme:studio";  // not in the replay path
  scenario.inputs.gameId = "gems:deluxe";
  scenario.inputs.revision = "1.0:rc";
  scenario.selection.mode = "base:x";
  scenario.selection.bookId = "1+1";
  const auto warnings = segmentWarnings(scenario);
  // Five values hold a character that would differ, but projectId adds no warning. The rest come
  // in a fixed order: gameId, revision, mode, bookId.
  ASSERT_EQ(warnings.size(), 4u);
  // rfind with position 0 can only match at the very start, so a result of 0 means the warning
  // begins with this text. What follows the semicolon is left open.
  EXPECT_EQ(warnings[0].rfind(R"(member "inputs.gameId": "gems:deluxe" is "gems:deluxe" in the replay path, )"
                              R"(but encodeURIComponent writes "gems%3Adeluxe"; )",
                              0),
            0u)
      << warnings[0];
  // Wrapping a single warning in a list ties each name to its position, where searching the whole
  // list would accept any order.
  EXPECT_TRUE(mentions({warnings[1]}, R"(member "inputs.revision": "1.0:rc")"));
  EXPECT_TRUE(mentions({warnings[2]}, R"(member "selection.mode": "base:x")"));
  EXPECT_TRUE(mentions({warnings[3]}, R"(member "selection.bookId": "1+1")"));
}

TEST(WorkorderTraps, BuiltOrderCarriesTheWarningsAndIsStillBuilt) {
  Workspace ws;
  writeFile(ws.front + "/index.html", "<!doctype html><script src=js/app.js></script>");
  // Sets up the second trap beside the first: the page written above has no icon link and the
  // folder holds no favicon.ico, so two warnings are due.
  ws.request.scenario.inputs.revision = "1.0:rc";
  auto built = buildWork(ws.request);
  ASSERT_THAT(built, IsOk());
  // The builder warns but keeps the identity as it was given; it does not store an escaped form.
  EXPECT_EQ(built->work.scenario.inputs.revision, "1.0:rc");
  ASSERT_EQ(built->warnings.size(), 2u);
  EXPECT_TRUE(
      mentions(built->warnings, "no favicon.ico at the front-end's root and no <link rel=\"icon\"> in index.html"));
  EXPECT_TRUE(mentions(built->warnings, R"(member "inputs.revision": "1.0:rc")"));

  // A favicon.ico at the root is enough, and so is a name without ":".
  writeFile(ws.front + "/favicon.ico", "icon");
  // The same request is built again, so this also shows that the folder is looked at anew on each
  // build.
  ws.request.scenario.inputs.revision = "1.0-rc";
  built = buildWork(ws.request);
  ASSERT_THAT(built, IsOk());
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(built->warnings.empty()) << built->warnings.front();
}

}  // namespace
