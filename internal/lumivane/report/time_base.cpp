/*
 * Decides once, from the trace's clock entry, whether page times count, then words each record's
 * time by that choice; at() builds on page(), whose empty result means wall time alone.
 */
#include "lumivane/report/time_base.hpp"

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"

namespace lumivane::report {

namespace json = platform::json;

namespace {
constexpr const char* kStepped = "stepped";
}  // namespace

TimeBase TimeBase::of(const json::Value& trace) {
  const json::Value* clock = jsonview::member(trace, "clock");
  return TimeBase(clock != nullptr && jsonview::text(*clock, "name") == kStepped);
}

std::string TimeBase::named() const {
  return stepped_ ? "page time of the stepped clock, wall time since the browser started beside it"
                  : "wall time since the browser started";
}

std::string TimeBase::page(const json::Value& record) const {
  // An empty pageMs ends here, so that at() falls back to the wall time instead of printing a page
  // time the record lacks.
  if (!stepped_ || jsonview::text(record, "pageMs").empty()) return "";
  return fixed1(jsonview::number(record, "pageMs"));
}

std::string TimeBase::at(const json::Value& record) const {
  const std::string wall = "wall " + fixed1(jsonview::number(record, "atMs")) + " ms";
  const std::string paged = page(record);
  return paged.empty() ? wall : "page " + paged + " ms \u00b7 " + wall;
}

}  // namespace lumivane::report
