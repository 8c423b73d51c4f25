#pragma once
// An outcome's files copied into the report, read as untrusted input: each
// through the outcome's folder (no link may lead out of it), a regular file
// only, within the cap its kind has. What the report and the judgement then
// read is only the copy, so nothing changed at the source after the copy
// can reach them.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::gather {

// The run record of the outcome in `dir`, read the same way; absent file
// or refusal as the error.
platform::Result<std::string> readRunRecordIn(const std::string& dir);

// Copies the files an outcome has (run.json, result.json, failure.json,
// trace.json, stderr.txt, screenshot.png, frames/) from `from` into the
// empty folder `to`, which nothing reads before the copy ends. Gives one sentence per file that was refused (a link
// out of the folder, not a regular file, over its cap); those are not copied.
// Fails only when the copy cannot be written.
platform::Result<std::vector<std::string>> copyOutcome(const std::string& from, const std::string& to);

}  // namespace lumivane::gather
