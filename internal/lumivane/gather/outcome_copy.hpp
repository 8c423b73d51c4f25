#pragma once
// An outcome's files copied into the report, read as untrusted input: each
// through the outcome's folder (no link may lead out of it), a regular file
// only, within the cap its kind has. What the report keeps is its own copy,
// so nothing changed at the source after the gathering can reach it; while
// an outcome is judged its frames may still be links to the source's files
// (copyOutcome).
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::gather {

// The run record of the outcome in `dir`, read the same way; absent file
// or refusal as the error.
platform::Result<std::string> readRunRecordIn(const std::string& dir);

// Copies the files an outcome has (run.json, result.json, failure.json,
// trace.json, amounts.json, stderr.txt, screenshot.png, frames/) from `from` into the
// empty folder `to`, which nothing reads before the copy ends, each readable
// by all (0644) and with the holes of a sparse file kept. Gives one sentence
// per file that was refused (a link out of the folder, not a regular file,
// over its cap), and per file the copied run record names that is not
// there; refused files are not copied. Fails only when the copy cannot be
// written.
//
// Frames are linked to the outcome's own files instead where the file
// system allows: a passing outcome's frames are removed once judged, and
// copying would write megabytes per outcome only to delete them. Until
// KeptOnce::keepPictures, what is done to those files at the source reaches
// the copy.
platform::Result<std::vector<std::string>> copyOutcome(const std::string& from, const std::string& to);

}  // namespace lumivane::gather
