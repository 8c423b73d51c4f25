#pragma once
// The timeline of one run as an SVG picture inside the report page: one row
// per kind of trace record (phases, events, messages, requests, notes), time
// running left to right, each mark titled with what it records.
#include "lumivane/report/markup.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

// `trace` is the run's trace.json, parsed.
void timelineSVG(MarkupWriter& w, const platform::json::Value& trace);

}  // namespace lumivane::report
