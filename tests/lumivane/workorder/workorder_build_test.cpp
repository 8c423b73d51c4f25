// Building work orders in-process: the manifest of a real directory, the
// captured scenario, the written file, and every refusal with its message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "lumivane/work/manifest.hpp"
#include "platform/directory.hpp"
#include "platform/hash.hpp"
#include "releaseqa/validate.hpp"
#include "support/result_matchers.hpp"
#include "support/tool_fixture.hpp"

using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using lumivane::workorder::buildWork;
using lumivane::workorder::listFrontend;
using toolstest::Workspace;
using toolstest::writeFile;

// Keeps the manifest's own order, so a comparison with a literal list checks the sorting as well
// as the names.
std::vector<std::string> paths(const lumivane::Manifest& m) {
  std::vector<std::string> out;
  for (const auto& f : m.files) out.push_back(f.path);
  return out;
}

TEST(WorkorderBuild, WorkOrderCarriesManifestBookAndCapturedScenario) {
  Workspace ws;
  // Within the accepted range of 1000 to 120000, and looked for again in the finished work order.
  ws.request.timeoutMs = 45000;
  auto built = buildWork(ws.request);
  ASSERT_THAT(built, IsOk());
  const lumivane::Work& w = built->work;
  EXPECT_TRUE(built->warnings.empty());

  // Bytewise order puts the upper-case "S" before the lower-case names.
  EXPECT_EQ(paths(w.frontend), (std::vector<std::string>{"Style sheet.css", "index.html", "js/app.js"}));
  EXPECT_EQ(w.frontend.schema, 1);
  // Size and digest are worked out again from the files on disk, so the manifest is checked
  // against the content and not against itself.
  for (const auto& f : w.frontend.files) {
    const std::string content = toolstest::readFile(ws.front + "/" + f.path);
    EXPECT_EQ(f.bytes, static_cast<std::int64_t>(content.size())) << f.path;
    EXPECT_EQ(f.sha256, platform::sha256Hex(content)) << f.path;
  }
  EXPECT_EQ(w.schema, 1);
  EXPECT_EQ(w.entry, "index.html");
  EXPECT_EQ(w.timeoutMs, 45000);
  // The book travels as its exact text, not as a parsed and rewritten form.
  EXPECT_EQ(w.book.bytes, roundfixture::bookText(3));
  // The fixture captures a scenario from the same book text on its own, and the whole result must
  // be equal, not just chosen members.
  auto expected = roundfixture::captureScenario(roundfixture::bookText(3));
  ASSERT_TRUE(expected);
  EXPECT_EQ(w.scenario, *expected);

  // What the worker reads back is the same work order, and it accepts it.
  auto decoded = lumivane::DecodeWork(lumivane::workorder::encodeWork(w));
  // The text form must lose nothing: scenario, manifest and book are compared after a round trip,
  // and the decoded copies must then pass the validators.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scenario, w.scenario);
  EXPECT_EQ(decoded->frontend, w.frontend);
  EXPECT_EQ(decoded->book, w.book);
  EXPECT_TRUE(lumivane::validateManifest(decoded->frontend.schema, decoded->frontend.files));
  EXPECT_TRUE(releaseqa::Validate(decoded->scenario));
}

TEST(WorkorderBuild, EmptyBookIdBecomesTheBooksOwnAndAbsentActionsBecomeEmpty) {
  Workspace ws;
  // An empty id is filled in from the book, whose id 17 becomes the text "17". A wrong id is not
  // corrected but refused, as the case with "18" below shows.
  ws.request.scenario.selection.bookId.clear();
  ws.request.scenario.profile.actions.reset();
  auto built = buildWork(ws.request);
  ASSERT_THAT(built, IsOk());
  EXPECT_EQ(built->work.scenario.selection.bookId, "17");
  // An absent optional does not equal an empty list, so this holds only if the build really set
  // the actions.
  EXPECT_EQ(built->work.scenario.profile.actions, std::vector<std::string>{});
}

TEST(WorkorderBuild, TimeoutBoundsAreInclusive) {
  // The values just outside, 999 and 120001, are in the table of refusals below.
  for (std::int64_t ms : {1000, 120000}) {
    Workspace ws;
    ws.request.timeoutMs = ms;
    EXPECT_TRUE(buildWork(ws.request)) << ms;
  }
}

// Each case spoils one thing in an otherwise good workspace; the refusal
// must name what is wrong and why.
TEST(WorkorderBuild, RefusalsNameTheFileOrFieldAndTheReason) {
  // The expected message is a function because it contains paths of the temporary workspace, which
  // are known only once that exists.
  struct Case {
    const char* name;
    std::function<void(Workspace&)> spoil;
    std::function<std::string(const Workspace&)> message;
  };
  const std::vector<Case> cases = {
      {"directory does not exist", [](Workspace& w) { w.request.frontendDir = w.tmp.path() + "/nowhere"; },
       [](const Workspace& w) {
         // The path appears twice: first as the name of the input that failed, then in the error
         // of the open call itself.
         return "front-end directory " + w.tmp.path() + "/nowhere: open " + w.tmp.path() +
                "/nowhere: no such file or directory";
       }},
      {"directory is a file", [](Workspace& w) { w.request.frontendDir = w.book; },
       [](const Workspace& w) { return "front-end directory " + w.book + ": open " + w.book + ": not a directory"; }},
      {"directory without files",
       [](Workspace& w) {
         // The nested folder shows that directories do not count as content: a tree with nothing
         // but folders in it is still refused.
         w.request.frontendDir = w.tmp.path() + "/empty";
         ::mkdir((w.tmp.path() + "/empty").c_str(), 0700);
         ::mkdir((w.tmp.path() + "/empty/sub").c_str(), 0700);
       },
       [](const Workspace& w) { return "front-end directory " + w.tmp.path() + "/empty: no regular files"; }},
      {"link leading outside",
       [](Workspace& w) {
         // The link sits in js, so its two parent steps lead from there through the front-end
         // folder to the workspace. The target is created first, so the link is not broken and
         // only its position can be the reason.
         writeFile(w.tmp.path() + "/outside.js", "outside");
         ASSERT_EQ(::symlink("../../outside.js", (w.front + "/js/out.js").c_str()), 0);
       },
       [](const Workspace& w) { return w.front + "/js/out.js: symbolic link leads outside the directory"; }},
      {"absolute link, even to a file inside",
       [](Workspace& w) {
         // The target is a listed file of the same directory, so the absolute form alone causes
         // the refusal.
         ASSERT_EQ(::symlink((w.front + "/index.html").c_str(), (w.front + "/abs.html").c_str()), 0);
       },
       [](const Workspace& w) {
         return w.front +
                "/abs.html: absolute symbolic link (only relative links that stay inside the directory are served)";
       }},
      {"broken link", [](Workspace& w) { ASSERT_EQ(::symlink("gone.js", (w.front + "/js/dangling.js").c_str()), 0); },
       [](const Workspace& w) { return w.front + "/js/dangling.js: broken symbolic link"; }},
      {"link to a directory", [](Workspace& w) { ASSERT_EQ(::symlink("js", (w.front + "/scripts").c_str()), 0); },
       [](const Workspace& w) {
         // The link points at js beside it, which is inside the directory; following it would list
         // the same files under a second name.
         return w.front + "/scripts: symbolic link to a directory (list the directory itself instead)";
       }},
      {"name a manifest cannot carry", [](Workspace& w) { writeFile(w.front + "/back\\slash.js", "x"); },
       [](const Workspace& w) {
         // In the source the backslash is doubled; the file's name holds a single one.
         return w.front +
                "/back\\slash.js: name not accepted in a manifest (a backslash, invalid UTF-8, or longer than 4096 "
                "bytes)";
       }},
      {"entry with a parent segment", [](Workspace& w) { w.request.entry = "../index.html"; },
       [](const Workspace&) {
         return std::string(
             "entry ../index.html: not a relative path of plain segments (no empty, \".\" or \"..\" segment, no "
             "backslash, valid UTF-8)");
       }},
      {"timeout below the range", [](Workspace& w) { w.request.timeoutMs = 999; },
       [](const Workspace&) { return std::string("timeoutMs: must be between 1000 and 120000 milliseconds"); }},
      {"timeout above the range", [](Workspace& w) { w.request.timeoutMs = 120001; },
       [](const Workspace&) { return std::string("timeoutMs: must be between 1000 and 120000 milliseconds"); }},
      {"book missing", [](Workspace& w) { ::unlink(w.book.c_str()); },
       [](const Workspace& w) { return "book " + w.book + ": open " + w.book + ": no such file or directory"; }},
      {"book one byte over its limit", [](Workspace& w) { writeFile(w.book, std::string(4194305, ' ')); },
       [](const Workspace& w) { return "book " + w.book + ": longer than 4194304 bytes"; }},
      {"book whose last event is not finalWin",
       [](Workspace& w) {
         // The text is well-formed JSON with the right id, but its only event is a "reveal", so
         // the refusal comes from the rule about the last event.
         writeFile(w.book, R"({"id":17,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal"}]})");
       },
       [](const Workspace& w) {
         return "book " + w.book + ": invalid release QA artifact: last event must be finalWin";
       }},
      {"book that is not JSON", [](Workspace& w) { writeFile(w.book, "{\"id\":17,"); },
       [](const Workspace& w) {
         // The text breaks off after a comma, and the reader gives malformed input the same
         // message as a repeated key.
         return "book " + w.book + ": invalid release QA artifact: duplicate or malformed JSON key";
       }},
      {"entry not in the directory", [](Workspace& w) { w.request.entry = "play/start.html"; },
       [](const Workspace&) {
         // A missing entry and an excluded one, as in the next case, get the same message, which
         // is why it names both causes.
         return std::string(
             "entry play/start.html is not a file listed from the front-end directory (missing, or left out by "
             "--exclude); the origin would answer 404");
       }},
      {"entry left out by a pattern", [](Workspace& w) { w.request.exclude = {"*.html"}; },
       [](const Workspace&) {
         return std::string(
             "entry index.html is not a file listed from the front-end directory (missing, or left out by "
             "--exclude); the origin would answer 404");
       }},
      {"revision with a plus", [](Workspace& w) { w.request.scenario.inputs.revision = "1.0+build.5"; },
       [](const Workspace&) {
         return std::string(
             "scenario: member \"inputs.revision\": \"1.0+build.5\" does not match "
             "^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$");
       }},
      {"input digest in upper case", [](Workspace& w) { w.request.scenario.inputs.mathSha256 = std::string(64, 'A'); },
       [](const Workspace&) {
         // The length is right and "A" is a hexadecimal digit, so only the upper case is at fault.
         return "scenario: member \"inputs.mathSha256\": \"" + std::string(64, 'A') +
                "\" is not a lowercase SHA-256 (64 characters 0-9 a-f)";
       }},
      {"cost of zero", [](Workspace& w) { w.request.scenario.selection.costX100 = "0"; },
       [](const Workspace&) {
         return std::string(
             "scenario: member \"selection.costX100\": \"0\" is not a positive integer in canonical decimal text "
             "(no sign or leading zero, at most 9223372036854775807)");
       }},
      {"profile with a width but no height", [](Workspace& w) { w.request.scenario.profile.height = 0; },
       [](const Workspace&) {
         // Only the height was spoiled. The 1280 in the message is the width the workspace came
         // with, and one zero beside one set value is what the rule forbids.
         return std::string(
             "scenario: member \"profile.width\": 1280 with height 0: width and height are both 0 or both set");
       }},
      {"language too long", [](Workspace& w) { w.request.scenario.profile.language = std::string(33, 'x'); },
       [](const Workspace&) {
         // One byte more than the 32 allowed, so the case sits right at the edge of the limit.
         return std::string("scenario: member \"profile.language\": is 33 bytes, more than 32");
       }},
      {"selection naming another book", [](Workspace& w) { w.request.scenario.selection.bookId = "18"; },
       [](const Workspace&) {
         // The selection says 18 while the book's id is 17. The mismatch is reported under
         // "scenario", not under "book".
         return std::string("scenario: invalid release QA artifact: book identity or payout metadata differs");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case keeps one spoiled input from hiding the next. The message is
    // built after spoil() has run, from the same workspace and its paths.
    Workspace ws;
    c.spoil(ws);
    auto built = buildWork(ws.request);
    EXPECT_THAT(built, FailsWithText(c.message(ws)));
  }
}

TEST(WorkorderListing, RelativeLinkInsideIsListedUnderItsOwnPath) {
  Workspace ws;
  // A relative target is resolved from the link's own folder, so from js this reaches the
  // index.html at the top, which is inside the directory.
  ASSERT_EQ(::symlink("../index.html", (ws.front + "/js/home.html").c_str()), 0);
  auto listing = listFrontend(ws.front);
  ASSERT_THAT(listing, IsOk());
  EXPECT_EQ(paths(listing->manifest),
            (std::vector<std::string>{"Style sheet.css", "index.html", "js/app.js", "js/home.html"}));
  // In the sorted list above, 3 is js/home.html and 1 is index.html. Equal digests show that the
  // link is listed with the content of its target.
  EXPECT_EQ(listing->manifest.files[3].sha256, listing->manifest.files[1].sha256);
}

TEST(WorkorderListing, ExcludedPathsAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::string> exclude;
    std::vector<std::string> listed;
  };
  // Patterns are matched against the whole path below the directory. "*.map" removes js/app.js.map
  // because the star also matches a slash, and "./[A-Z]*" removes only "Style sheet.css", the one
  // path with an upper-case first letter.
  const Case cases[] = {
      {"no pattern", {}, {"Style sheet.css", "index.html", "js/app.js", "js/app.js.map"}},
      {"star crosses directories", {"*.map"}, {"Style sheet.css", "index.html", "js/app.js"}},
      {"a directory with all beneath it", {"js"}, {"Style sheet.css", "index.html"}},
      {"leading ./ and a class", {"./[A-Z]*"}, {"index.html", "js/app.js", "js/app.js.map"}},
      {"several patterns", {"*.css", "js/*.map"}, {"index.html", "js/app.js"}},
      {"a pattern that matches nothing", {"*.png"}, {"Style sheet.css", "index.html", "js/app.js", "js/app.js.map"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    // Adds a fourth file to the usual three, so that the patterns for maps have something to
    // remove.
    writeFile(ws.front + "/js/app.js.map", "{}");
    auto listing = listFrontend(ws.front, c.exclude);
    ASSERT_THAT(listing, IsOk());
    EXPECT_EQ(paths(listing->manifest), c.listed);
  }
}

TEST(WorkorderListing, AnExcludedLinkNeverRefusesTheListing) {
  Workspace ws;
  ASSERT_EQ(::symlink("gone.js", (ws.front + "/js/dangling.js").c_str()), 0);
  // The same broken link refuses the listing when no pattern covers it, so the success below is
  // due to the exclusion. Patterns must therefore be applied before a link is judged.
  EXPECT_FALSE(listFrontend(ws.front));
  auto listing = listFrontend(ws.front, {"js/dangling.js"});
  ASSERT_THAT(listing, IsOk());
  EXPECT_EQ(paths(listing->manifest), (std::vector<std::string>{"Style sheet.css", "index.html", "js/app.js"}));
}

TEST(WorkorderListing, SpecialFilesAreLeftOutWithAWarningAndNeverOpenedForReading) {
  Workspace ws;
  // Reading a FIFO with no writer would block forever.
  ASSERT_EQ(::mkfifo((ws.front + "/js/pipe").c_str(), 0600), 0);
  // The extra slash at the end must not show up as a double slash in the warning's path, which is
  // compared below.
  auto listing = listFrontend(ws.front + "/");
  ASSERT_THAT(listing, IsOk());
  EXPECT_EQ(paths(listing->manifest), (std::vector<std::string>{"Style sheet.css", "index.html", "js/app.js"}));
  // Unlike a bad link, a special file does not refuse the listing; the warning is how the caller
  // learns that it was left out.
  ASSERT_EQ(listing->warnings.size(), 1u);
  EXPECT_EQ(listing->warnings[0], ws.front + "/js/pipe: not a regular file, left out of the manifest");
}

TEST(WorkorderListing, EmptyFileIsListedWithTheEmptyDigest) {
  Workspace ws;
  writeFile(ws.front + "/empty.txt", "");
  auto listing = listFrontend(ws.front);
  ASSERT_TRUE(listing);
  // "empty.txt" sorts after "Style sheet.css" and before "index.html", which puts it at index 1.
  const auto& f = listing->manifest.files[1];
  EXPECT_EQ(f.path, "empty.txt");
  EXPECT_EQ(f.bytes, 0);
  // The SHA-256 of no bytes at all: an empty file gets a real digest, not an empty string.
  EXPECT_EQ(f.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(WorkorderWrite, FileHoldsTheEncodedWorkOrderAndNoTemporaryIsLeft) {
  Workspace ws;
  auto built = buildWork(ws.request);
  ASSERT_TRUE(built);
  const std::string out = ws.tmp.path() + "/work.json";
  // The output already exists, so the write must replace the old content completely.
  writeFile(out, "old content");
  ASSERT_TRUE(lumivane::workorder::writeWork(out, built->work));
  EXPECT_EQ(toolstest::readFile(out), lumivane::workorder::encodeWork(built->work));

  // The whole folder is listed, so a temporary file left beside the output would appear as an
  // extra name, whatever it was called.
  std::vector<std::string> names;
  auto d = platform::Directory::open(ws.tmp.path());
  ASSERT_TRUE(d.has_value());
  // A null entry marks the end of the directory, and an error ends the loop too; a listing cut
  // short would then fail the comparison.
  for (auto e = d->next(); e && *e != nullptr; e = d->next()) names.emplace_back((*e)->d_name);
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "book.json", "front", "work.json"}));

  auto refused = lumivane::workorder::writeWork(ws.tmp.path() + "/no/such/dir/work.json", built->work);
  ASSERT_FALSE(refused);
  // Only the start is compared, which must name the output and its path; the reason after it is
  // left open.
  EXPECT_TRUE(refused.error().text().starts_with("output " + ws.tmp.path() + "/no/such/dir/work.json: "));
}

TEST(WorkorderScenarioFile, ReadStrictlyAndOverriddenByOptions) {
  Workspace ws;
  const std::string path = ws.tmp.path() + "/scenario.json";
  // No digests, book id or language are given. A stated scenario may be partial at this stage,
  // since reading it checks the form and the options can still fill members in.
  const std::string good =
      R"({"inputs":{"projectId":"p","gameId":"g","revision":"r"},"selection":{"mode":"base","costX100":"100"},)"
      R"("profile":{"name":"phone","width":390,"height":844,"actions":["replay"]}})";
  writeFile(path, good);
  auto stated = lumivane::workorder::readStatedScenario(path);
  ASSERT_THAT(stated, IsOk());
  EXPECT_EQ(stated->inputs.gameId, "g");
  EXPECT_EQ(stated->profile.width, 390);

  // Only members set here may change the scenario. gameId is given in both places and the option
  // wins, while projectId and the profile's name keep the values from the file.
  lumivane::workorder::Overrides o;
  o.gameId = "other-game";
  // Each digest is filed by its input's name: "source" goes to sourceSha256 and "animation" to
  // animationSha256.
  o.digests = {{"source", std::string(64, 'b')}, {"animation", std::string(64, 'c')}};
  // The list replaces the one in the file and is not appended to it, or "replay" would appear
  // twice below.
  o.actions = std::vector<std::string>{"replay", "turbo"};
  o.reducedMotion = true;
  ASSERT_TRUE(lumivane::workorder::applyOverrides(*stated, o));
  EXPECT_EQ(stated->inputs.projectId, "p");
  EXPECT_EQ(stated->inputs.gameId, "other-game");
  EXPECT_EQ(stated->inputs.sourceSha256, std::string(64, 'b'));
  EXPECT_EQ(stated->inputs.animationSha256, std::string(64, 'c'));
  EXPECT_EQ(stated->profile.actions, (std::vector<std::string>{"replay", "turbo"}));
  EXPECT_TRUE(stated->profile.reducedMotion);
  EXPECT_EQ(stated->profile.name, "phone");

  lumivane::workorder::Overrides bad;
  // The digest itself has the right form, so the refusal can only come from the unknown name, and
  // its message lists the names that are accepted.
  bad.digests = {{"music", std::string(64, 'b')}};
  auto refused = lumivane::workorder::applyOverrides(*stated, bad);
  EXPECT_THAT(refused, FailsWithText("--digest music: unknown input "
                                     "(one of source, frontend, math, art, sound, motion, animation)"));

  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  // Each text breaks one rule of the strict reader. The width is the string "390" where a number
  // is expected and is not converted; the empty file is refused for its size before any JSON is
  // looked at.
  const std::vector<Case> cases = {
      {"unknown member", R"({"inputs":{},"selection":{},"profile":{},"book":1})", "artifact fields"},
      {"duplicate member", R"({"inputs":{},"inputs":{}})", "duplicate or malformed JSON key"},
      {"wrong type", R"({"profile":{"width":"390"}})", "artifact fields"},
      {"empty file", "", "artifact size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is overwritten for each case, so the start of the expected message stays fixed
    // and only the reason differs.
    writeFile(path, c.text);
    auto r = lumivane::workorder::readStatedScenario(path);
    EXPECT_THAT(r, FailsWithText("scenario " + path + ": invalid release QA artifact: " + c.reason));
  }
}

}  // namespace
