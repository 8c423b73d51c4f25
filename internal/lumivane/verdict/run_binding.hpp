#pragma once
// Whether a result belongs to the work order it is verified against: the run
// record must name exactly these work-order bytes, these result bytes, this
// screenshot, these frames and these amounts read from them, each of them there, and the result's own
// account of its screenshot and runtime must agree with them. Without that,
// a result kept from another order or an older build verifies against any
// order whose events match, since the result itself carries no digest of
// its inputs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/verdict/run_record.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::verdict {

inline constexpr std::string_view kBindingCheck = "binding.run";

inline constexpr const char* kScreenshotFile = "screenshot.png";

// What lay beside the result.
struct FilesBeside {
  std::optional<std::string> screenshot;  // absent when there is no screenshot.png
  std::string framesSha256;               // the frames' digest; empty when there are none
  std::string amountsSha256;              // amounts.json's digest; empty when there is none
};

// The bytes handed to verification, as they lie on disk.
struct RunFiles {
  std::string work;
  std::string result;
  // Absent when the result has no folder to look in (one read from standard
  // input): the screenshot and the frames are then not compared. Otherwise
  // every file the record names must be there.
  std::optional<FilesBeside> beside;
};

struct Binding {
  releaseqa::Check check;
  // One sentence per digest or status that disagrees; empty when bound.
  std::vector<std::string> differences;
};

Binding bindingOf(const RunRecord& run, const RunFiles& files);

// screenshot.png in `dir`, absent when there is none there.
Result<std::optional<std::string>> screenshotIn(const std::string& dir);

// The screenshot and the digests of the frames and the amounts in `dir`. An
// unreadable file or a frames folder with anything besides frames is the error.
Result<FilesBeside> filesBesideIn(const std::string& dir);

// The binding of the run record, result, screenshot and frames that a run
// left in `dir` (run.json, result.json, screenshot.png, frames/, amounts.json) to the work
// order at `workPath`. An unreadable or malformed file is the error.
Result<Binding> bindingInFolder(const std::string& workPath, const std::string& dir);

// Appends the binding check to a verification report. A result that is not
// bound to the order is not evidence of this run: the browser status and the
// verdict then fail whatever the other checks say.
void addBinding(releaseqa::Report& report, const Binding& binding);

}  // namespace lumivane::verdict
