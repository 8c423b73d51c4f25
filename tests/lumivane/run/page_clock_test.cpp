// A step's reply is taken only when its time is a number within the step
// the driver asked for: a page that replaced a built-in the clock relies on
// can make the clock answer anything, and the drive must not act on it.
#include "lumivane/run/page_clock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using lumivane::ErrClockLost;
using lumivane::readStepReply;

TEST(StepReply, TakenOnlyWithinTheStepAskedFor) {
  struct Case {
    const char* name;
    const char* reply;
    std::optional<double> now;  // nothing: refused
    std::string why;            // the refusal's text
  };
  // Each step from page time 100 towards 150.
  const Case cases[] = {
      {"at the limit", R"({"now":150,"busy":"","stopped":false})", 150, ""},
      {"part of the way, stopped", R"({"now":120.5,"busy":"","stopped":true})", 120.5, ""},
      {"busy, nothing advanced", R"({"now":100,"busy":"1 fetch pending","stopped":false})", 100, ""},
      {"stopped, nothing advanced", R"({"now":100,"busy":"","stopped":true})", 100, ""},
      {"nothing advanced and no reason", R"({"now":100,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a step that neither advanced nor said why"},
      {"far past the limit", R"({"now":1e300,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time outside the step: 1e+300"},
      {"just past the limit", R"({"now":150.25,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time outside the step: 150.25"},
      {"backwards", R"({"now":99,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time outside the step: 99"},
      {"negative", R"({"now":-1,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time outside the step: -1"},
      // What JSON makes of Infinity and NaN.
      {"null", R"({"now":null,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time that is no number: null"},
      {"a number too large for a double", R"({"now":1e999,"busy":"","stopped":false})", std::nullopt,
       "page clock answered a time that is no number: 1e999"},
      {"a string", R"({"now":"120","busy":"","stopped":false})", std::nullopt,
       R"(page clock answered a time that is no number: "120")"},
      {"no time", R"({"busy":"","stopped":false})", std::nullopt, "page clock answered a time that is no number: null"},
      {"no record", "1e300", std::nullopt, "page clock answered a step with no step reply"},
      {"busy not a text", R"({"now":120,"busy":1,"stopped":false})", std::nullopt,
       "page clock answered a step with no step reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto step = readStepReply(c.reply, 100, 150);
    if (c.now) {
      ASSERT_TRUE(step.has_value()) << step.error().text();
      EXPECT_EQ(step->nowMs, *c.now);
      continue;
    }
    ASSERT_FALSE(step.has_value());
    EXPECT_TRUE(step.error().is(ErrClockLost));
    EXPECT_NE(step.error().text().find(c.why), std::string::npos) << step.error().text();
  }
}

}  // namespace
