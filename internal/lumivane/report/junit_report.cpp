/*
 * Turns a batch summary, with or without a release verdict, into one JUnit XML string. A first
 * pass over the orders settles each one's release marks and counts failures and errors, because
 * the suite's opening tag carries those totals and is written before any case. A second pass
 * writes one case per order from the same marks, then one per unbound outcome. The counting in
 * kindOf and the writing in appendCase decide separately what fails, so a change to one needs the
 * same change in the other.
 */
#include "lumivane/report/junit_report.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "lumivane/report/markup.hpp"

namespace lumivane::report {

namespace {

constexpr const char* kSuite = "lumivane-run";

// Three decimals keep the milliseconds: 1234 gives "1.234". Even the largest 64-bit count fits the
// buffer.
std::string seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
  return text;
}

// The differences recorded under one check, one per line.
std::string differencesOf(const OrderOutcome& o, std::string_view check) {
  std::string out;
  for (const auto& d : o.differences) {
    // The newline ending each text is where appendCase cuts the first difference out for its
    // message.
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

// What the release says of one order, besides its shown outcome.
struct ReleaseMarks {
  bool missing = false, flaky = false, duplicate = false;
};

constexpr const char* kMissingMessage = "missing: no outcome is bound to this order";
constexpr const char* kFlakyMessage =
    "flaky: this order has both passing and failing outcomes (each linked from its page)";
constexpr const char* kDuplicateValue = "more than one outcome is bound to this order";

// A case fails when it has a failure; it is an error when it has only an error.
enum class CaseKind { Passed, Failure, Error };

// The order of the tests matters: a missing or flaky order is a failure whatever its verdict, so a
// flaky order whose shown outcome passed still counts as one. A duplicate alone does not change
// the kind.
CaseKind kindOf(const OrderOutcome& o, const ReleaseMarks& m) {
  if (m.missing || m.flaky || o.verdict == kFailed) return CaseKind::Failure;
  if (o.verdict != kPassed) return CaseKind::Error;
  return CaseKind::Passed;
}

void appendCase(MarkupWriter& w, const OrderOutcome& o, const ReleaseMarks& marks) {
  w.trusted("  ");
  const std::string time = seconds(o.wallMs);
  auto testcase = w.open("testcase", {{"name", o.name}, {"classname", kSuite}, {"file", o.work}, {"time", time}});
  w.trusted("\n");
  // The properties element is left out when it would be empty; starvation is stated only beside
  // the conditions it belongs to.
  if (!o.conditions.empty() || marks.duplicate) {
    w.trusted("    ");
    {
      auto properties = w.open("properties");
      if (!o.conditions.empty()) {
        w.empty("property", {{"name", "conditions"}, {"value", o.conditions}});
        w.empty("property", {{"name", "starved"}, {"value", o.starved ? "true" : "false"}});
      }
      if (marks.duplicate) w.empty("property", {{"name", "duplicate"}, {"value", kDuplicateValue}});
    }
    w.trusted("\n");
  }
  if (marks.missing) {
    w.trusted("    ");
    w.element("failure", {{"message", kMissingMessage}, {"type", "missing"}}, o.error);
    w.trusted("\n");
    w.trusted("  ");
    // A missing order gets this one failure and nothing from its verdict; its error text is
    // already the body.
    return;
  }
  // There is no return here: a flaky order whose shown outcome failed also gets its per-check
  // failures below. The suite still counts it once, since kindOf counts cases, not elements.
  if (marks.flaky) {
    w.trusted("    ");
    w.empty("failure", {{"message", kFlakyMessage}, {"type", "flaky"}});
    w.trusted("\n");
  }
  if (o.verdict == kFailed) {
    for (const auto& id : o.failing) {
      const std::string differences = differencesOf(o, id);
      // CI systems show the message on one line: what ended the run, when
      // the trace knows it, else the first difference, when there is one.
      const std::string first = differences.substr(0, differences.find('\n'));
      // With the cause "crash" and the check "browser.events" whose first text is "event 3
      // differs", the message becomes "crash; browser.events: event 3 differs". The body below
      // holds every cause and every difference of the check.
      std::string message = differences.empty() ? id + " did not pass" : id + ": " + first;
      if (!o.causes.empty()) message = o.causes.front() + "; " + message;
      w.trusted("    ");
      w.element("failure", {{"message", message}, {"type", id}}, causesOf(o) + differences);
      w.trusted("\n");
    }
    // Without this a failed order that names no check would be counted as a failure by kindOf but
    // show none in its case.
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

// No order stands behind an unbound outcome, so its path serves as both name and file, and the
// time is a fixed zero in the format of seconds.
void appendUnbound(MarkupWriter& w, const UnboundOutcome& u) {
  w.trusted("  ");
  {
    auto testcase = w.open("testcase", {{"name", u.path}, {"classname", kSuite}, {"file", u.path}, {"time", "0.000"}});
    w.trusted("\n    ");
    const std::string message = "unbound: " + u.why;
    w.element("failure", {{"message", message}, {"type", "unbound"}}, u.path + ": " + u.why);
    w.trusted("\n  ");
  }
  w.trusted("\n");
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

void tallyProperties(MarkupWriter& w, const ReleaseVerdict& r) {
  const auto n = [](auto v) { return std::to_string(v); };
  // These strings need names of their own because the list below keeps pointers to them until the
  // loop ends. Flaky and duplicate orders are listed by name, missing and unbound ones only
  // counted.
  const std::string planned = n(r.planned), ran = n(r.ran), passed = n(r.passed), failed = n(r.failed),
                    errors = n(r.errors), refused = n(r.refused), missing = n(r.missing.size()),
                    flaky = joined(r.flaky), duplicate = joined(r.duplicate), unbound = n(r.unbound.size()),
                    tally = tallySentence(r);
  w.trusted("  ");
  {
    auto properties = w.open("properties");
    w.trusted("\n");
    const std::pair<std::string_view, const std::string*> list[] = {
        {"tally", &tally},   {"planned", &planned},     {"ran", &ran},         {"passed", &passed},
        {"failed", &failed}, {"errors", &errors},       {"refused", &refused}, {"missing", &missing},
        {"flaky", &flaky},   {"duplicate", &duplicate}, {"unbound", &unbound}};
    for (const auto& [name, value] : list) {
      w.trusted("    ");
      w.empty("property", {{"name", name}, {"value", *value}});
      w.trusted("\n");
    }
    w.trusted("  ");
  }
  w.trusted("\n");
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string junitXML(const Summary& s, const ReleaseVerdict* given) {
  const ReleaseVerdict own = given ? ReleaseVerdict{} : tallyOf(s.orders);
  // The reference may bind to the local tally, so that must live as long as this function uses it.
  const ReleaseVerdict& r = given ? *given : own;
  std::vector<ReleaseMarks> marks;
  marks.reserve(s.orders.size());
  // Unbound outcomes have no entry among the orders, so they are counted up front. Three orders,
  // one passed, one flaky and one in error, with two unbound outcomes give 5 tests, 3 failures and
  // 1 error.
  std::size_t failures = r.unbound.size(), errors = 0;
  for (const auto& o : s.orders) {
    // One entry per order in the same sequence, since the writing loop pairs the two by index.
    marks.push_back({listed(r.missing, o.name), listed(r.flaky, o.name), listed(r.duplicate, o.name)});
    const CaseKind kind = kindOf(o, marks.back());
    failures += kind == CaseKind::Failure ? 1 : 0;
    errors += kind == CaseKind::Error ? 1 : 0;
  }
  MarkupWriter w(MarkupKind::Xml);
  w.trusted("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  const std::string tests = std::to_string(s.orders.size() + r.unbound.size()), failureCount = std::to_string(failures),
                    errorCount = std::to_string(errors), time = seconds(s.wallMs);
  {
    // The inner scope ends the suite element before the text is taken; otherwise its closing tag
    // would be absent from the result.
    auto suite = w.open(
        "testsuite",
        {{"name", kSuite}, {"tests", tests}, {"failures", failureCount}, {"errors", errorCount}, {"time", time}});
    w.trusted("\n");
    tallyProperties(w, r);
    for (std::size_t i = 0; i < s.orders.size(); ++i) {
      appendCase(w, s.orders[i], marks[i]);
      w.trusted("\n");
    }
    for (const auto& u : r.unbound) appendUnbound(w, u);
  }
  w.trusted("\n");
  return w.take();
}

}  // namespace lumivane::report
