// Why a work order is refused: one table from the bytes that do not decode
// through the rules on decoded values to the book that does not match.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lumivane/work/types.hpp"
#include "lumivane/work/work_refusal.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/validate.hpp"
#include "support/round_fixture.hpp"

namespace {

using lumivane::Work;

// The starting point of the cases below, accepted as it stands. The scenario is captured from the
// very book bytes stored beside it, so the two agree, the files are in ascending path order and
// the budget lies between the limits of 1000 and 120000. A case then breaks one thing, and the
// refusal can be traced to it.
Work acceptedWork() {
  Work w;
  w.schema = 1;
  w.book.bytes = roundfixture::bookText(3);
  w.scenario = roundfixture::captureScenario(w.book.bytes).value();
  w.frontend = {1, {{"index.html", 3, std::string(64, 'a')}, {"js/app.js", 5, std::string(64, 'b')}}};
  w.entry = "index.html";
  w.timeoutMs = 5000;
  return w;
}

// Writing checks no rule, so a Work with a bad value still becomes text that decodes.
std::string encoded(const Work& w) { return platform::json::writeRecord(w, platform::json::AbsentList::Null); }

// A changed scenario with its own digest made right again, so that the
// change itself is what is refused.
std::string resealed(const std::function<void(Work&)>& change) {
  Work w = acceptedWork();
  change(w);
  // Must come after the change and before encoding. With the old digest the refusal would name
  // scenario.sha256 and hide the member under test.
  w.scenario.sha256 = releaseqa::scenarioDigest(w.scenario);
  return encoded(w);
}

// Leaves the scenario's digest as it was. That suits changes outside the scenario, and the one
// case that wants the stale digest to be noticed.
std::string changed(const std::function<void(Work&)>& change) {
  Work w = acceptedWork();
  change(w);
  return encoded(w);
}

// The accepted work order's text with `from` replaced by `to` once.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = encoded(acceptedWork());
  // Only the first match is replaced, so for a text that occurs more than once, such as
  // "schema":1, the outermost member has to come first.
  const auto at = text.find(from);
  // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. If nothing matched, replace() below throws std::out_of_range.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The accepted work order with the book's Base64 text replaced.
std::string withBookText(const std::string& text) {
  std::string raw = encoded(acceptedWork());
  const std::string key = R"("book":")";
  // Points just past the opening quote of the value. The next quote ends it, since Base64 text
  // contains no quotes.
  const auto begin = raw.find(key) + key.size();
  return raw.replace(begin, raw.find('"', begin) - begin, text);
}

// One leading space leaves the JSON meaning as it was but changes the bytes, and so the digest.
std::string respacedBook() { return " " + roundfixture::bookText(3); }

// The digest the refusal should report as the right one for the changed scenario, computed here
// because the message quotes both the old and the new.
std::string payout151Digest() {
  Work w = acceptedWork();
  w.scenario.payoutX100 = "151";
  return releaseqa::scenarioDigest(w.scenario);
}

TEST(ExplainWorkRefusal, NamesTheMemberAndTheRule) {
  struct Case {
    const char* name;
    std::string raw;
    // False for faults in the text itself; true where the text decodes and a rule on the values
    // refuses it, or nothing does.
    bool decodes;  // whether the strict decoder alone accepts it
    // The complete message, or empty when the work order is accepted.
    std::string want;
  };
  // Offsets in the messages count from 0. In the UTF-8 case the bad byte follows the 11 bytes
  // {"entry":"a and is byte 11. The cut text is 20 bytes long, so it breaks off at byte 20; the
  // repeated key ends right before byte 20. Trailing data is reported one past its first byte,
  // hence the size plus 1. In an ordering fault the later file of the pair is named, so the swap
  // blames files[1]. A respaced book still yields the scenario and fails only on its digest,
  // whereas another round's book is refused earlier, on its content.
  const Case cases[] = {
      {"accepted", encoded(acceptedWork()), true, ""},
      {"accepted with whitespace after", encoded(acceptedWork()) + "\n", true, ""},
      {"empty", "", false, "the work order is empty"},
      {"not UTF-8", "{\"entry\":\"a\xff\"}", false, "not UTF-8: invalid byte at byte 11"},
      {"cut short", R"({"schema":1,"entry":)", false, "not JSON: malformed JSON at byte 20"},
      {"member twice", R"({"schema":1,"schema":1})", false, "not JSON: duplicate or malformed JSON key at byte 20"},
      {"second value", encoded(acceptedWork()) + "{}", false,
       "not JSON: trailing JSON data at byte " + std::to_string(encoded(acceptedWork()).size() + 1)},
      {"unknown member at top level", edited(R"("schema":1,)", R"("schema":1,"foo":2,)"), false,
       "unknown member \"foo\" at top level"},
      {"unknown member inside", edited(R"("revision":)", R"("rev":"x","revision":)"), false,
       "unknown member \"rev\" in \"scenario.inputs\""},
      {"unknown member in a list element", edited(R"({"path":"js/app.js",)", R"({"path":"js/app.js","mode":1,)"), false,
       "unknown member \"mode\" in \"frontend.files[1]\""},
      {"fraction for an integer", edited(R"("timeoutMs":5000)", R"("timeoutMs":5000.5)"), false,
       "member \"timeoutMs\": expected a 64-bit integer, found 5000.5"},
      {"string for a number in a list", edited(R"("bytes":5,)", R"("bytes":"5",)"), false,
       "member \"frontend.files[1].bytes\": expected a 64-bit integer, found \"5\""},
      {"object for a list", edited(R"("actions":["spin"])", R"("actions":{})"), false,
       "member \"scenario.profile.actions\": expected an array, found an object"},
      {"book not Base64", withBookText("***"), false,
       "member \"book\": expected a standard Base64 string, found \"***\""},
      {"schema", changed([](Work& w) { w.schema = 2; }), true, "member \"schema\": 2 is not 1"},
      {"budget too short", changed([](Work& w) { w.timeoutMs = 500; }), true,
       "member \"timeoutMs\": 500 is below 1000"},
      {"budget too long", changed([](Work& w) { w.timeoutMs = 120001; }), true,
       "member \"timeoutMs\": 120001 is above 120000"},
      {"entry leaves the directory", changed([](Work& w) { w.entry = "../index.html"; }), true,
       "member \"entry\": \"../index.html\" is not a relative path of plain segments (no empty, \".\" or \"..\" "
       "segment, no leading slash, no backslash or NUL, valid UTF-8, at most 4096 bytes)"},
      {"scenario changed after it was made", changed([](Work& w) { w.scenario.payoutX100 = "151"; }), true,
       "member \"scenario.sha256\": \"" + acceptedWork().scenario.sha256 +
           "\" is not the digest of the scenario, which is \"" + payout151Digest() +
           "\" (the scenario changed after it was made)"},
      {"revision with a plus", resealed([](Work& w) { w.scenario.inputs.revision = "1.0+x"; }), true,
       "member \"scenario.inputs.revision\": \"1.0+x\" does not match ^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$"},
      {"input digest in capitals", resealed([](Work& w) { w.scenario.inputs.artSha256 = std::string(64, 'A'); }), true,
       "member \"scenario.inputs.artSha256\": \"" + std::string(64, 'A') +
           "\" is not a lowercase SHA-256 (64 characters 0-9 a-f)"},
      {"cost zero", resealed([](Work& w) { w.scenario.selection.costX100 = "0"; }), true,
       "member \"scenario.selection.costX100\": \"0\" is not a positive integer in canonical decimal text (no sign or "
       "leading zero, at most 9223372036854775807)"},
      {"width without height", resealed([](Work& w) { w.scenario.profile.height = 0; }), true,
       "member \"scenario.profile.width\": 1280 with height 0: width and height are both 0 or both set"},
      {"control with a line feed", resealed([](Work& w) {
         // The first name stays good, so the message must point at index 1. The line feed appears
         // there as a visible \n, which keeps the message on one line.
         w.scenario.profile.actions = std::vector<std::string>{"spin", "a\nb"};
       }),
       true,
       "member \"scenario.profile.actions[1]\": \"a\\nb\" is not at most 256 bytes of UTF-8 without NUL, CR or LF"},
      {"event out of place", resealed([](Work& w) { (*w.scenario.events)[1].index = 5; }), true,
       "member \"scenario.events[1].index\": 5 is not its position 1"},
      {"last event not the final win", resealed([](Work& w) { w.scenario.events->back().type = "reveal"; }), true,
       "member \"scenario.events[2].type\": \"reveal\": the last event must be \"finalWin\""},
      {"no files", changed([](Work& w) { w.frontend.files.clear(); }), true, "member \"frontend.files\": no files"},
      {"files out of order", changed([](Work& w) { std::swap(w.frontend.files[0], w.frontend.files[1]); }), true,
       "member \"frontend.files[1].path\": \"index.html\" does not sort after \"js/app.js\" (paths strictly "
       "ascending, bytewise)"},
      {"file digest", changed([](Work& w) { w.frontend.files[1].sha256 = "x"; }), true,
       "member \"frontend.files[1].sha256\": \"x\" is not a lowercase SHA-256"},
      {"book of another round", changed([](Work& w) { w.book.bytes = roundfixture::bookText(3, 18); }), true,
       "member \"book\": does not yield the scenario: invalid release QA artifact: book identity or payout metadata "
       "differs"},
      {"book respaced", changed([](Work& w) { w.book.bytes = respacedBook(); }), true,
       "member \"scenario.bookSha256\": \"" + acceptedWork().scenario.bookSha256 + "\" is not the book's digest \"" +
           releaseqa::digest(respacedBook()) + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both functions get the same text, which pins the split between them: some orders decode and
    // are still refused with an explanation.
    EXPECT_EQ(lumivane::DecodeWork(c.raw).has_value(), c.decodes);
    EXPECT_EQ(lumivane::explainWorkRefusal(c.raw), c.want);
  }
}

}  // namespace
