/*
 * Renders a verification report as JSON or as a text table. The text form measures the columns
 * over the checks, prints the causes, the check rows with their differences indented beneath, and
 * last a summary of verdict and digests. The binding line of that summary is read from the
 * report's checks, so the binding check has to be added before printing.
 */
#include "lumivane/verdict/report_print.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lumivane/verdict/run_binding.hpp"
#include "platform/json_record.hpp"

namespace lumivane::verdict {
namespace {

namespace json = platform::json;

std::string_view yesNo(bool v) { return v ? "yes" : "no"; }

// Widths count bytes. A cell as long as the width or longer is written whole without padding; the
// test also keeps the unsigned subtraction from wrapping around.
void padTo(std::string& out, std::string_view cell, std::size_t width) {
  out += cell;
  out.append(width > cell.size() ? width - cell.size() : 0, ' ');
}

// Whether a run record tied the result to the work order; without one the
// verdict says nothing about where the result came from.
std::string boundText(const releaseqa::Report& r) {
  for (const auto& c : r.checks) {
    if (c.id == kBindingCheck) return std::string(yesNo(c.status == "pass"));
  }
  return "no run record given: the result is not bound to the work order";
}

}  // namespace

std::string reportJSON(const releaseqa::Report& r) {
  std::string out = json::writeRecord(r, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

std::string reportText(const releaseqa::Report& r, const std::vector<CheckExplanation>& explanations,
                       const std::vector<std::string>& causes) {
  constexpr std::string_view kCheck = "CHECK", kStatus = "STATUS", kDetail = "DETAIL";
  // Starting from the headings keeps the columns wide enough for them when the values are shorter.
  // A longest id of 17 bytes, as "browser.completed" has, makes a first column of 17 + 2 = 19.
  std::size_t idWidth = kCheck.size(), statusWidth = kStatus.size();
  for (const auto& c : r.checks) {
    idWidth = std::max(idWidth, c.id.size());
    statusWidth = std::max(statusWidth, c.status.size());
  }
  std::string out;
  if (!causes.empty()) {
    out += "Why the run ended:\n";
    for (const auto& c : causes) out += "- " + c + "\n";
    out += '\n';
  }
  padTo(out, kCheck, idWidth + 2);
  padTo(out, kStatus, statusWidth + 2);
  out += kDetail;
  out += '\n';
  for (const auto& c : r.checks) {
    padTo(out, c.id, idWidth + 2);
    padTo(out, c.status, statusWidth + 2);
    out += c.detail;
    out += '\n';
    // Explanations are matched by id and not by position, so an empty or partial list simply
    // yields fewer lines.
    for (const auto& e : explanations) {
      if (e.id != c.id) continue;
      for (const auto& d : e.differences) {
        // Indents to the start of the DETAIL column: with an id width of 17 and a status width of
        // 6 that is 17 + 2 + 6 + 2 = 27 spaces.
        out.append(idWidth + 2 + statusWidth + 2, ' ');
        out += "- ";
        out += d;
        out += '\n';
      }
    }
  }
  std::string stale;
  for (const auto& s : r.stale) stale += (stale.empty() ? "" : ", ") + s;
  const std::vector<std::pair<std::string_view, std::string>> summary{
      {"Stale inputs:", stale.empty() ? std::string("none") : stale},
      {"Replay matches:", std::string(yesNo(r.replayMatches))},
      {"Browser status:", r.browserStatus},
      {"Passed:", std::string(yesNo(r.passed))},
      {"Bound to order:", boundText(r)},
      {"Scenario SHA-256:", r.scenarioSha256},
      {"Inputs SHA-256:", r.currentInputsSha256},
      {"Observation SHA-256:", r.observationSha256},
  };
  out += '\n';
  for (const auto& [label, value] : summary) {
    // The longest label, "Observation SHA-256:", has 20 characters, so 21 leaves one space before
    // the value. A longer label needs a larger number here.
    padTo(out, label, 21);
    out += value;
    out += '\n';
  }
  return out;
}

}  // namespace lumivane::verdict
