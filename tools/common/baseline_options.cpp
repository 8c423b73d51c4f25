/*
 * Carries one baseline settings struct between three forms: command-line options, the struct
 * itself, and a flat list of strings handed to another process. Options are parsed into the
 * struct, their combination is checked next, and only then are the settings written as operands.
 * The writer and the reader share one fixed order of four operands, so a change to either needs
 * the same change in the other.
 */
#include "baseline_options.hpp"

#include <charconv>
#include <cmath>

namespace lumivane::tooloptions {

void addBaselineOptions(CLI::App& app, visual::BaselineSettings& settings, const BaselineHelp& help) {
  app.add_option("--baseline", settings.dir, help.dir);
  app.add_flag("--update-baseline", settings.update, help.update);
  // The default shown in the help is the value the struct holds at this moment, so a tool that
  // wants another default must set it before registering.
  app.add_option("--baseline-threshold", settings.options.threshold,
                 "Largest colour difference (0 to 1, YIQ) still counted as the same colour")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_option("--baseline-max-differing", settings.options.maxDifferingShare,
                 "Largest share of pixels (0 to 1) that may differ for a frame to pass")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
}

platform::Result<void> checkBaselineOptions(const visual::BaselineSettings& settings) {
  if (settings.update && settings.dir.empty()) return platform::fail("--update-baseline needs --baseline");
  return {};
}

std::string exactNumber(double v) {
  // The shortest form of a double takes at most 24 characters, so 64 are enough; no terminator is
  // written, hence the end pointer below.
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

platform::Result<double> readExactNumber(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Parsing stops at the first character that does not fit: "0.1x" yields 0.1 with the pointer at
  // "x", so the pointer must have reached the end. "inf" and "nan" do parse, which is why
  // finiteness is tested as well.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) {
    return platform::fail("not a number: " + std::string(text));
  }
  return v;
}

std::vector<std::string> baselineOperands(const visual::BaselineSettings& settings) {
  // An update without a directory would vanish here unnoticed, so checkBaselineOptions has to come
  // first.
  if (settings.dir.empty()) return {};
  return {settings.dir, settings.update ? "update" : "compare", exactNumber(settings.options.threshold),
          exactNumber(settings.options.maxDifferingShare)};
}

platform::Result<visual::BaselineSettings> baselineFromOperands(const std::vector<std::string>& operands) {
  visual::BaselineSettings s;
  if (operands.empty()) return s;
  if (operands.size() != 4) return platform::fail("baseline: four operands expected");
  s.dir = operands[0];
  s.update = operands[1] == "update";
  auto threshold = readExactNumber(operands[2]);
  if (!threshold) return platform::fail("baseline: threshold " + operands[2]);
  auto share = readExactNumber(operands[3]);
  if (!share) return platform::fail("baseline: share " + operands[3]);
  s.options.threshold = *threshold;
  s.options.maxDifferingShare = *share;
  return s;
}

}  // namespace lumivane::tooloptions
