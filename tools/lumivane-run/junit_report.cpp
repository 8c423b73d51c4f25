/*
 * Writes the batch as a JUnit XML string. junitXML opens the suite with the summary's totals and
 * calls appendCase once per order, in batch order. appendCase turns a failed verdict into failure
 * elements and any other verdict but passed into one error element, and the totals have to be
 * grouped the same way.
 */
#include "junit_report.hpp"

#include <cstdio>

#include "markup.hpp"

namespace lumivane::runcmd {

namespace {

constexpr const char* kSuite = "lumivane-run";

// JUnit times are in seconds; 1540 ms becomes "1.540". The buffer has room for any 64-bit count of
// milliseconds.
std::string seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
  return text;
}

// The leading space lets calls be chained straight after a tag name.
std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + escapeMarkup(value) + "\"";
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

void appendCase(std::string& out, const OrderOutcome& o) {
  out += "  <testcase" + attribute("name", o.name) + attribute("classname", kSuite) + attribute("file", o.work) +
         attribute("time", seconds(o.wallMs)) + ">\n";
  // The starved property is written only together with the conditions, so an order without
  // conditions has no properties element.
  if (!o.conditions.empty()) {
    out += "    <properties><property" + attribute("name", "conditions") + attribute("value", o.conditions) +
           "/><property" + attribute("name", "starved") + attribute("value", o.starved ? "true" : "false") +
           "/></properties>\n";
  }
  if (o.verdict == kFailed) {
    for (const auto& id : o.failing) {
      const std::string differences = differencesOf(o, id);
      // CI systems show the message on one line: what ended the run, when
      // the trace knows it, else the first difference, when there is one.
      const std::string first = differences.substr(0, differences.find('\n'));
      // A failing check may have no recorded difference; the message then says only that it did
      // not pass, so it is never left blank.
      std::string message = differences.empty() ? id + " did not pass" : id + ": " + first;
      if (!o.causes.empty()) message = o.causes.front() + "; " + message;
      out += "    <failure" + attribute("message", message) + attribute("type", id) + ">" +
             escapeMarkup(causesOf(o) + differences) + "</failure>\n";
    }
    // Without this element a failed order that names no failing check would read as a passed test
    // case, against the failures total of the suite.
    if (o.failing.empty()) {
      out += "    <failure" + attribute("message", "the verifier did not pass the result") +
             attribute("type", kFailed) + "/>\n";
    }
  } else if (o.verdict != kPassed) {
    // The first cause leads the one-line message, while the element's body holds them all,
    // followed by the error.
    const std::string message = o.causes.empty() ? o.error : o.causes.front() + "; " + o.error;
    out += "    <error" + attribute("message", message) + attribute("type", o.verdict) + ">" +
           escapeMarkup(causesOf(o) + o.error) + "</error>\n";
  }
  out += "  </testcase>\n";
}

}  // namespace

std::string junitXML(const Summary& s) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Refused orders are added to the errors because appendCase writes an error element for them
  // too.
  out += "<testsuite" + attribute("name", kSuite) + attribute("tests", std::to_string(s.orders.size())) +
         attribute("failures", std::to_string(s.failed)) + attribute("errors", std::to_string(s.errors + s.refused)) +
         attribute("time", seconds(s.wallMs)) + ">\n";
  for (const auto& o : s.orders) appendCase(out, o);
  out += "</testsuite>\n";
  return out;
}

}  // namespace lumivane::runcmd
