#include "lumivane/report/junit_report.hpp"

#include <cstdio>

#include "lumivane/report/markup.hpp"

namespace lumivane::report {

namespace {

constexpr const char* kSuite = "lumivane-run";

std::string seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
  return text;
}

// The differences recorded under one check, one per line.
std::string differencesOf(const OrderOutcome& o, std::string_view check) {
  std::string out;
  for (const auto& d : o.differences) {
    if (d.check == check) out += d.text + "\n";
  }
  return out;
}

// Why the run ended, one cause a line, ahead of its consequences.
std::string causesOf(const OrderOutcome& o) {
  std::string out;
  for (const auto& c : o.causes) out += "why the run ended: " + c + "\n";
  return out;
}

void appendCase(MarkupWriter& w, const OrderOutcome& o) {
  w.trusted("  ");
  const std::string time = seconds(o.wallMs);
  auto testcase = w.open("testcase", {{"name", o.name}, {"classname", kSuite}, {"file", o.work}, {"time", time}});
  w.trusted("\n");
  if (!o.conditions.empty()) {
    w.trusted("    ");
    {
      auto properties = w.open("properties");
      w.empty("property", {{"name", "conditions"}, {"value", o.conditions}});
      w.empty("property", {{"name", "starved"}, {"value", o.starved ? "true" : "false"}});
    }
    w.trusted("\n");
  }
  if (o.verdict == kFailed) {
    for (const auto& id : o.failing) {
      const std::string differences = differencesOf(o, id);
      // CI systems show the message on one line: what ended the run, when
      // the trace knows it, else the first difference, when there is one.
      const std::string first = differences.substr(0, differences.find('\n'));
      std::string message = differences.empty() ? id + " did not pass" : id + ": " + first;
      if (!o.causes.empty()) message = o.causes.front() + "; " + message;
      w.trusted("    ");
      w.element("failure", {{"message", message}, {"type", id}}, causesOf(o) + differences);
      w.trusted("\n");
    }
    if (o.failing.empty()) {
      w.trusted("    ");
      w.empty("failure", {{"message", "the verifier did not pass the result"}, {"type", kFailed}});
      w.trusted("\n");
    }
  } else if (o.verdict != kPassed) {
    const std::string message = o.causes.empty() ? o.error : o.causes.front() + "; " + o.error;
    w.trusted("    ");
    w.element("error", {{"message", message}, {"type", o.verdict}}, causesOf(o) + o.error);
    w.trusted("\n");
  }
  w.trusted("  ");
}

}  // namespace

std::string junitXML(const Summary& s) {
  MarkupWriter w(MarkupKind::Xml);
  w.trusted("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  const std::string tests = std::to_string(s.orders.size()), failures = std::to_string(s.failed),
                    errors = std::to_string(s.errors + s.refused), time = seconds(s.wallMs);
  {
    auto suite = w.open(
        "testsuite", {{"name", kSuite}, {"tests", tests}, {"failures", failures}, {"errors", errors}, {"time", time}});
    w.trusted("\n");
    for (const auto& o : s.orders) {
      appendCase(w, o);
      w.trusted("\n");
    }
  }
  w.trusted("\n");
  return w.take();
}

}  // namespace lumivane::report
