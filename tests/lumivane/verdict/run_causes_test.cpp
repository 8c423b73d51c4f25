// Why a run ended, from traces of each kind: the first cause comes first and
// every later limit follows in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/verdict/report_print.hpp"
#include "lumivane/verdict/run_causes.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Builds the "phases" member of a trace as JSON text, without the enclosing braces, so each case
// adds "{" in front and its other members behind. The times are made up: the first phase is at 0
// ms and each next one 100 ms later. The cases depend on that spacing, because a cause names the
// phase its time falls in.
std::string phases(std::initializer_list<const char*> names) {
  std::string out = R"("phases":[)";
  int at = 0;
  for (const char* n : names) {
    // The index serves twice: zero suppresses the comma before the first element, and times 100 it
    // is the phase's time. The leading std::string is needed because two plain literals cannot be
    // joined with +. The third name gives {"name":"navigated","atMs":200} in kToReady.
    out += std::string(at ? "," : "") + R"({"name":")" + n + R"(","atMs":)" + std::to_string(at * 100) + "}";
    ++at;
  }
  return out + "]";
}

// Stops before "adapter ready", which is what the expected "never became ready (last phase
// reached: ...)" wording rests on.
const std::string kToNavigated = phases({"origin ready", "browser spawned", "page configured", "navigated"});
// Here "navigated" is at 200 ms and "adapter ready" at 300 ms. So a message at 250 belongs to
// "navigated", and a dialog at 350 or an event at 320 to "adapter ready". Adding or removing a
// name shifts these times and changes the phase that the expected texts name.
const std::string kToReady = phases({"origin ready", "browser spawned", "navigated", "adapter ready"});
const std::string kToFinal = phases({"origin ready", "browser spawned", "navigated", "adapter ready", "final phase"});

// Each case is a whole trace as text and the exact sentences expected from it, in order. An empty
// list stands both for a run with nothing to explain and for text that is no trace at all.
TEST(RunCauses, FirstCauseFirstThenEveryLimit) {
  struct Case {
    const char* name;
    std::string trace;
    std::vector<std::string> causes;
  };
  // A failure's budget text picks the sentence: "run budget 30000 ms" becomes "the run budget of
  // 30000 ms ended", while an empty budget means something other than a limit stopped the run. A
  // second crash adds no cause, but a final phase that ran out does. Starvation is judged on the
  // rate: 20 frames in 10000 ms are 2.0 a second, under 5. For a changed file only the origin's
  // refusal counts, so the filter's refusal of a.png is passed over. The R"x( form is needed where
  // the text itself contains a parenthesis followed by a quote, which would end a plain raw
  // string.
  const Case cases[] = {
      {"a run that passed", "{" + kToReady + R"(,"failures":[]})", {}},
      {"the adapter never became ready before the budget ended",
       "{" + kToNavigated +
           R"(,"failures":[{"phase":"navigated","budget":"run budget 30000 ms","error":"context deadline exceeded"}]})",
       {"the game adapter never became ready (last phase reached: \"navigated\"); the run budget of 30000 ms ended"}},
      {"the budget ended mid-round, then the final phase ran out too",
       "{" + kToFinal +
           R"(,"failures":[{"phase":"adapter ready","budget":"run budget 30000 ms","error":"round completion timed out"},)"
           R"({"phase":"final phase","budget":"final phase 5000 ms","error":"context deadline exceeded"}]})",
       {"the run budget of 30000 ms ended in phase \"adapter ready\"",
        "the final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline exceeded"}},
      {"only the final phase ran out",
       "{" + kToFinal +
           R"(,"failures":[{"phase":"final phase","budget":"final phase 5000 ms","error":"context deadline exceeded"}]})",
       {"the final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline exceeded"}},
      {"the page crashed, and what followed is its consequence",
       "{" + kToFinal +
           R"(,"failures":[{"phase":"adapter ready","budget":"","error":"browser page crashed"},)"
           R"({"phase":"final phase","budget":"","error":"browser page crashed"}]})",
       {"the page crashed in phase \"adapter ready\""}},
      {"a dialog, then the run stopped on the game's errors",
       "{" + kToReady +
           R"(,"notes":[{"atMs":350,"kind":"dialog","text":"alert: hello","url":"","line":0}],)"
           R"("failures":[{"phase":"adapter ready","budget":"","error":"game execution reported errors"}]})",
       {"the page opened a dialog (alert: hello) in phase \"adapter ready\"",
        "the run stopped in phase \"adapter ready\": game execution reported errors"}},
      {"the game's first differing event leads, not the stop it caused",
       "{" + kToReady +
           R"(,"comparisons":[{"atMs":300,"index":0,"type":"spin","match":true},)"
           R"({"atMs":320,"index":1,"type":"reveal","match":false,"path":"/fixtureChanged","saved":"1",)"
           R"("presented":"2"}],"notes":[{"atMs":321,"kind":"problem","text":"started event differs"}],)"
           R"("failures":[{"phase":"adapter ready","budget":"","error":"game execution reported errors"}]})",
       {"event 1 (reveal) differs at /fixtureChanged; the run stopped on it in phase \"adapter ready\""}},
      {"without a differing event, the first problem leads",
       "{" + kToReady +
           R"(,"notes":[{"atMs":321,"kind":"problem","text":"started event differs from saved replay"}],)"
           R"("failures":[{"phase":"adapter ready","budget":"","error":"game execution reported errors"}]})",
       {"started event differs from saved replay; the run stopped on it in phase \"adapter ready\""}},
      {"an oversized adapter message",
       "{" + kToReady +
           R"(,"messages":[{"atMs":250,"text":"{","verdict":"refused","problem":"adapter message exceeds limit"},)"
           R"({"atMs":260,"text":"{}","verdict":"refused","problem":"invalid adapter message"}],"failures":[]})",
       {"the page sent an adapter message over the size limit in phase \"navigated\""}},
      {"the overall deadline",
       "{" + kToReady +
           R"(,"failures":[{"phase":"adapter ready","budget":"overall deadline","error":"context canceled"}]})",
       {"the overall deadline ended in phase \"adapter ready\""}},
      {"an older trace with its one failure",
       "{" + kToNavigated +
           R"(,"failure":{"phase":"navigated","budget":"run budget 1000 ms","error":"context deadline exceeded"}})",
       {"the game adapter never became ready (last phase reached: \"navigated\"); the run budget of 1000 ms ended"}},
      {"the budget ended while the browser started",
       "{" + phases({"origin ready", "browser spawned"}) +
           R"(,"failures":[{"phase":"browser spawned","budget":"run budget 1000 ms","error":"context deadline exceeded"}]})",
       {"the run budget of 1000 ms ended in phase \"browser spawned\""}},
      {"an error before the page existed",
       R"({"phases":[],"failures":[{"phase":"","budget":"","error":"boom"}]})",
       {"the run stopped: boom"}},
      {"a starved page says so first",
       "{" + kToReady +
           R"(,"conditions":{"frames":20,"frameMs":10000,"framesPerSecond":2.0,"browserCpuMs":15000,)"
           R"("loadStart":17.5,"loadEnd":21.25},)"
           R"("failures":[{"phase":"adapter ready","budget":"run budget 30000 ms","error":"round completion timed out"}]})",
       {"the machine starved the page: it rendered 2.0 frames a second (under 5); 2.0 frames/s, browser CPU 15.0 s, "
        "load 17.50 -> 21.25",
        "the run budget of 30000 ms ended in phase \"adapter ready\""}},
      {"a page that rendered enough is not starved",
       "{" + kToReady + R"(,"conditions":{"framesPerSecond":30.0,"browserCpuMs":null},"failures":[]})",
       {}},
      {"a changed script ended the wait at once: the file first, the adapter after",
       "{" + kToNavigated +
           R"(,"requests":[{"by":"origin","url":"http://127.0.0.1:9/index.html","decision":"served","reason":"served",)"
           R"("status":200},{"by":"origin","url":"http://127.0.0.1:9/js/game.js","decision":"refused",)"
           R"("reason":"digest changed","status":409}],)"
           R"("failures":[{"phase":"navigated","budget":"","error":"a front-end file no longer matches the work )"
           R"x(order's manifest: js/game.js (digest changed)"}]})x",
       {"the front-end file js/game.js no longer matches the work order's manifest: its digest changed (the origin "
        "refused it, 409)",
        "the game adapter never became ready (last phase reached: \"navigated\")"}},
      {"a file of another size, and one that cannot be read: the first is named",
       "{" + kToReady +
           R"(,"requests":[{"by":"filter","url":"http://127.0.0.1:9/a.png","decision":"refused","reason":"x",)"
           R"("status":0},{"by":"origin","url":"http://127.0.0.1:9/a.png","decision":"refused",)"
           R"("reason":"size changed","status":409},{"by":"origin","url":"http://127.0.0.1:9/b.png",)"
           R"("decision":"refused","reason":"not readable","status":409}],"failures":[]})",
       {"the front-end file a.png no longer matches the work order's manifest: its size changed (the origin refused "
        "it, 409)"}},
      {"a file not listed is the page's own fault, not a changed front end",
       "{" + kToReady +
           R"(,"requests":[{"by":"origin","url":"http://127.0.0.1:9/x.js","decision":"refused",)"
           R"("reason":"not listed","status":404}],"failures":[]})",
       {}},
      {"not a trace", "not json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares number and order as well as text, so an extra cause or two swapped ones fail, and
    // an empty list demands that no cause is returned.
    EXPECT_THAT(lumivane::verdict::runCausesOfText(c.trace), ElementsAreArray(c.causes));
  }
}

// The table leads with the causes; the checks that failed because of them follow.
TEST(RunCauses, LeadTheTable) {
  releaseqa::Report report;
  report.checks = {{"browser.completed", "fail", "No accepted round end."}};
  // The causes are handed over ready-made, so this covers only where they are printed, apart from
  // how a trace yields them.
  const std::string text = lumivane::verdict::reportText(report, {}, {"first cause", "then a limit"});
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test. The blank line between the last cause and the table heading is part of what is
  // pinned.
  EXPECT_EQ(text.rfind("Why the run ended:\n- first cause\n- then a limit\n\nCHECK", 0), 0u) << text;
  // Without causes the heading must vanish too, leaving the table as the first thing printed.
  EXPECT_EQ(lumivane::verdict::reportText(report).rfind("CHECK", 0), 0u);
}

TEST(RunCauses, ConditionsReadFromTheTrace) {
  // The nulls stand for measurements that were not taken. They are mixed with real values to show
  // that each one is handled by itself and does not discard the rest.
  auto tree = platform::json::parseValueTree(
      R"({"conditions":{"frames":null,"frameMs":null,"framesPerSecond":null,"browserCpuMs":1234,"loadStart":0.5,)"
      R"("loadEnd":null}})");
  // Stops the test here, since the next line dereferences the tree.
  ASSERT_TRUE(tree.has_value());
  const auto c = lumivane::verdict::traceConditions(*tree);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(c->starved) << "no frame count, no verdict on it";
  // The missing frame rate drops its whole part, while a missing end of the load pair is printed
  // as "?". The 1234 ms are rounded to 1.2 s, and the load gets two decimals, so 0.5 reads 0.50.
  EXPECT_EQ(c->text(), "browser CPU 1.2 s, load 0.50 -> ?");
  // A null "conditions" gives no value at all, unlike an object whose members are null, which gave
  // one above.
  EXPECT_FALSE(lumivane::verdict::traceConditions(*platform::json::parseValueTree(R"({"conditions":null})")));
}

}  // namespace
