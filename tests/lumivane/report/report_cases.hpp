/*
 * Builds ready inputs for the report tests, so that they can render pages and summaries without
 * running an order. Outcomes made by outcome() go through summarize() to become a batch, while
 * kTrace and checksVerdict() supply the JSON texts that a test hands to the order page beside an
 * outcome. Rendered text can then be searched with count(). The functions are inline because
 * several test files include this header.
 */
#pragma once
// The report's test batch: one order of each verdict with texts carrying
// markup, a trace in the run trace's format from a hostile page, and a
// verdict with chosen failing checks; shared by the JUnit and page tests.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/report/summary.hpp"

namespace reportcases {

using namespace lumivane::report;

// Counts matches that do not overlap, as the search resumes after the whole needle: "aa" is found
// twice in "aaaa". The needle must not be empty, or the search would stay at one place for ever.
inline std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Both arguments are moved into the outcome first, so the work path and the exit status are
// derived from the members and not from the emptied parameters. Name "b" gives "orders/b.json".
inline OrderOutcome outcome(std::string name, std::string verdict) {
  OrderOutcome o;
  o.name = std::move(name);
  o.work = "orders/" + o.name + ".json";
  o.verdict = std::move(verdict);
  o.exit = exitOfVerdict(o.verdict);
  o.wallMs = 4200;
  return o;
}

// A batch with one order of each verdict, texts carrying markup.
inline Summary mixedBatch() {
  // The name's markup also reaches the work path, since outcome() builds one from the other.
  auto failed = outcome("wrong<event>", kFailed);
  failed.failing = {"browser.events", "browser.errors"};
  failed.differences = {{"browser.events",
                         "event 1 (reveal): presented differs at /fixtureChanged: saved nothing, "
                         "presented true"},
                        {"browser.errors", "problem: console: <b>boom</b> & more"}};
  failed.causes = {"the page opened a dialog (alert: <hi>) in phase \"adapter ready\""};
  // This order has no failing check or difference; what went wrong stands only in its error and
  // causes, with the load conditions beside them.
  auto error = outcome("short", kError);
  error.error = "browser observation could not complete: context deadline exceeded (in phase \"final phase\")";
  error.conditions = "2.0 frames/s, browser CPU 15.0 s, load 17.50 -> 21.25";
  error.starved = true;
  error.causes = {
      "the game adapter never became ready (last phase reached: \"navigated\"); the run budget of 1000 ms ended",
      "the final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline exceeded"};
  auto refused = outcome("broken", kRefused);
  refused.error = "work order refused: browser QA: invalid or changed evidence";
  return summarize({outcome("pass", kPassed), failed, error, refused}, 9000);
}

// A trace in the run trace's format with one mismatch and texts from a
// hostile page.
inline const char* kTrace =
    R"({"trace":1,"phases":[{"name":"origin ready","atMs":-12.3},{"name":"browser spawned","atMs":0},)"
    R"({"name":"navigated","atMs":210.5},{"name":"adapter ready","atMs":400}],"failures":[],)"
    R"("requests":[{"atMs":100,"by":"origin","url":"http://127.0.0.1:4/index.html?<x>","method":"GET",)"
    R"("decision":"served","reason":"served","status":200,"bytes":1234},{"atMs":120,"by":"filter",)"
    R"("url":"http://evil.example/","method":"GET","decision":"refused","reason":"other origin","status":0,"bytes":0}],)"
    R"("messages":[{"atMs":300,"text":"{\"kind\":\"<img src=x onerror=alert(1)>\"}","verdict":"accepted","problem":""}],)"
    R"("comparisons":[{"atMs":500,"index":0,"type":"reveal","match":true,"path":"","saved":null,"presented":null},)"
    R"({"atMs":600,"index":1,"type":"reveal","match":false,"path":"/amount","saved":20,"presented":25}],)"
    R"("notes":[{"atMs":700,"kind":"console error","text":"</li><script>alert(2)</script>","url":"http://127.0.0.1:4/game.js","line":12}]})";

// Writes a checks verdict in which the named checks fail and the others pass. The overall flag
// depends only on whether the list is empty, so a name outside the table below adds no entry but
// still makes the verdict a failed one.
inline std::string checksVerdict(const std::vector<std::string>& failing) {
  const char* ids[] = {"inputs.current",  "replay.selection",  "replay.structure",    "replay.book",
                       "replay.events",   "replay.payout",     "browser.observation", "browser.identity",
                       "browser.profile", "browser.completed", "browser.events",      "browser.payout",
                       "browser.errors"};
  std::string out = R"({"schema":1,"checks":[)";
  bool first = true;
  for (const char* id : ids) {
    // This check is left out even when it is named as failing, so 12 of the 13 ids are written.
    // The view makes this a comparison of text, not of pointers.
    if (std::string_view(id) == "browser.observation") continue;
    const bool fail = std::find(failing.begin(), failing.end(), id) != failing.end();
    // The comma goes before each entry but the first, and the flag is cleared only after an entry
    // is written, so a skipped id leaves no stray comma.
    out += std::string(first ? "" : ",") + R"({"id":")" + id + R"(","status":")" + (fail ? "fail" : "pass") +
           R"(","detail":"d"})";
    first = false;
  }
  return out + "],\"passed\":" + (failing.empty() ? "true" : "false") + "}";
}

}  // namespace reportcases
