#pragma once
// The figures of a scanned mode as plan.json and people read them.
#include <string>

#include "lumivane/plan/mode_scan.hpp"
#include "lumivane/plan/plan_record.hpp"
#include "lumivane/plan/release.hpp"

namespace lumivane::plan {

// Decimal text of an unsigned 128-bit number.
std::string decimalText(unsigned __int128 v);

// The library part of the plan for one mode.
ModeLibrary libraryOf(const ModeSpec& modeSpec, const ModeScan& scan, std::int64_t malformed);

// One line per mode for the summary.
std::string summaryLine(const ModeLibrary& library, const ModeCoverage& coverage);

}  // namespace lumivane::plan
