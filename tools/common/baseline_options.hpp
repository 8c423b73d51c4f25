#pragma once
// The baseline options of lumivane-run and lumivane-verify, registered by one
// function into one struct, and the combinations both refuse before anything
// touches the disk.
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "lumivane/visual/baseline_check.hpp"
#include "platform/error.hpp"

namespace lumivane::tooloptions {

// What differs between the tools: where the frames come from, and so what
// --baseline and --update-baseline say.
struct BaselineHelp {
  std::string dir;
  std::string update;
};

// --baseline, --update-baseline, --baseline-threshold and
// --baseline-max-differing into `settings`.
void addBaselineOptions(CLI::App& app, visual::BaselineSettings& settings, const BaselineHelp& help);

// Refuses what the parser cannot see: --update-baseline without --baseline.
platform::Result<void> checkBaselineOptions(const visual::BaselineSettings& settings);

// The settings as lumivane-run passes them to an order's child process
// (after the four operands of the order), and read back exactly; nothing
// when there is no baseline.
std::vector<std::string> baselineOperands(const visual::BaselineSettings& settings);
platform::Result<visual::BaselineSettings> baselineFromOperands(const std::vector<std::string>& operands);

// The shortest text that reads back as exactly `v` (5e-07 stays 5e-07; a
// fixed six decimals would make it 0), and that reading, which refuses
// anything but a whole finite number.
std::string exactNumber(double v);
platform::Result<double> readExactNumber(std::string_view text);

}  // namespace lumivane::tooloptions
