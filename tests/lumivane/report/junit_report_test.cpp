// junit.xml: a case per order, a failure per failing check, errors for the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/junit_report.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "report_cases.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace reportcases;

TEST(JUnit, OneCasePerOrderAFailurePerCheckAndErrorsForTheRest) {
  const std::string xml = junitXML(mixedBatch());
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"lumivane-run\" tests=\"4\" failures=\"1\" errors=\"2\""));
  EXPECT_EQ(count(xml, "<testcase "), 4u);
  EXPECT_EQ(count(xml, "<failure "), 2u);
  EXPECT_EQ(count(xml, "<error "), 2u);
  EXPECT_THAT(xml, HasSubstr("name=\"wrong&lt;event&gt;\""));
  // The message, shown on one line by CI systems, carries what ended the run, then the first difference.
  EXPECT_THAT(xml, HasSubstr("<failure message=\"the page opened a dialog (alert: &lt;hi&gt;) in phase "
                             "&quot;adapter ready&quot;; browser.events: event 1 (reveal): presented differs at "
                             "/fixtureChanged"));
  EXPECT_THAT(xml, HasSubstr("type=\"browser.events\">why the run ended: the page opened a dialog (alert: &lt;hi&gt;) "
                             "in phase &quot;adapter ready&quot;\nevent 1 (reveal): presented differs at "
                             "/fixtureChanged: saved nothing, presented true\n</failure>"));
  EXPECT_THAT(xml, HasSubstr("problem: console: &lt;b&gt;boom&lt;/b&gt; &amp; more"));
  EXPECT_THAT(xml, HasSubstr("<error message=\"the game adapter never became ready (last phase reached: "
                             "&quot;navigated&quot;); the run budget of 1000 ms ended; browser observation"));
  EXPECT_THAT(xml, HasSubstr("type=\"error\">why the run ended: the game adapter never became ready (last phase "
                             "reached: &quot;navigated&quot;); the run budget of 1000 ms ended\nwhy the run ended: the "
                             "final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline "
                             "exceeded\nbrowser observation could not complete: context deadline exceeded (in phase "
                             "&quot;final phase&quot;)</error>"));
  EXPECT_THAT(xml, HasSubstr("type=\"refused\""));
  EXPECT_THAT(xml, Not(HasSubstr("<b>")));
  EXPECT_THAT(xml, HasSubstr("<properties><property name=\"conditions\" value=\"2.0 frames/s, browser CPU 15.0 s, "
                             "load 17.50 -&gt; 21.25\"/><property name=\"starved\" value=\"true\"/></properties>"));
  EXPECT_EQ(count(xml, "<properties>"), 2u) << "the suite's tally, and only the order whose trace measured them";
  // summary.json keeps the causes, in order.
  auto back = readSummary(summaryJSON(mixedBatch()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->orders[2].causes, mixedBatch().orders[2].causes);
  EXPECT_TRUE(back->orders[2].starved);
  EXPECT_FALSE(back->orders[1].starved);
}

// Whatever keeps a release from passing is a failing case, and the suite's
// counts are its cases': an unbound outcome and a missing order alone fail it.
TEST(JUnit, AReleaseFailsACaseForEachMissingFlakyAndUnboundAndNamesDuplicates) {
  auto flaky = outcome("alpha", kError);
  flaky.error = "browser observation could not complete";
  auto none = outcome("gamma", kError);
  none.error = "missing: no gathered outcome is bound to this order";
  const Summary s = summarize({flaky, outcome("beta", kPassed), none, outcome("delta", kPassed)}, 10);
  ReleaseVerdict r{.planned = 4};
  countOrder(r, "alpha", {kPassed, kError});
  countOrder(r, "beta", {kPassed, kPassed});
  countOrder(r, "gamma", {});
  countOrder(r, "delta", {kPassed});
  r.unbound.push_back({"results/<7>", "run.json: no run record"});
  r.exit = releaseExit(r);

  const std::string xml = junitXML(s, &r);
  EXPECT_THAT(xml, HasSubstr("tests=\"5\" failures=\"3\" errors=\"0\""));
  EXPECT_THAT(xml, HasSubstr("<property name=\"tally\" value=\"" + tallySentence(r) + "\"/>"));
  EXPECT_THAT(xml, HasSubstr("<failure message=\"flaky: "));
  EXPECT_THAT(xml, HasSubstr("type=\"missing\""));
  EXPECT_THAT(xml, HasSubstr("<testcase name=\"results/&lt;7&gt;\""));
  EXPECT_THAT(xml, HasSubstr("type=\"unbound\">results/&lt;7&gt;: run.json: no run record</failure>"));
  EXPECT_EQ(count(xml, "<property name=\"duplicate\" value=\"more than"), 2u) << "alpha and beta";
  // The flaky order's own outcome stays beside the failure that names it flaky.
  EXPECT_THAT(xml, HasSubstr("type=\"error\">browser observation could not complete</error>"));
  // The summary's own counts are the release's.
  EXPECT_THAT(xml, HasSubstr("1 could not complete, 0 refused, 1 missing; 1 flaky, 2 with more than one outcome; "
                             "1 outcome unbound"));
}

}  // namespace
