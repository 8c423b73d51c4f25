/*
 * Checks a run record against the bytes it claims to describe and writes one sentence for each
 * disagreement. bindingInFolder reads the record, the work order, the result and the files beside
 * it, then passes them to bindingOf, which reads no files itself. bindingOf gathers sentences from
 * the digests, the result's own account, the clock seed and the exit status, and its check passes
 * only if none were gathered. addBinding then carries a failed check into the report's verdict.
 */
#include "lumivane/verdict/run_binding.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "platform/files.hpp"

namespace lumivane::verdict {

namespace {

// States the condition being checked, so the same text is passed whether it holds or not; the
// particulars go into Binding::differences.
constexpr const char* kBindingDetail =
    "Run record names exactly this work order, result, screenshot, frames and amounts read from them.";

// Far above any screenshot the browser takes; bounds the read.
constexpr std::size_t kScreenshotCap = 64u << 20;

// An empty digest is a normal value here (the run left no such file), so it is spelled out to keep
// the sentence readable.
std::string shown(const std::string& digest) { return digest.empty() ? std::string("nothing") : digest; }
std::string quoted(const std::string& text) { return text.empty() ? std::string("nothing") : "\"" + text + "\""; }

// The stepped clock's randomness comes from the order's baseline key: a seed
// from anything else drew another round of chances. Records written before
// the seed followed the key hold the work order's digest; their pictures
// drew from it, so they are not this order's under the current rule either,
// and the sentence says so to tell a stale record from a foreign one.
std::optional<std::string> clockSeedDifference(const RunRecord& run, const std::string& work) {
  auto decoded = DecodeWork(work);
  if (!decoded) return "clock seed: the work order does not decode, so it gives no seed to compare with";
  const std::string expected = visual::clockSeedOf(*decoded);
  // The two returns below differ only in wording: either one counts as a difference and fails the
  // binding.
  if (run.clockSeed == expected) return std::nullopt;
  if (!run.clockSeed.empty() && run.clockSeed == Digest(work)) {
    return "clock seed: the run record names the work order's digest, the seed of runs from before the seed "
           "followed the order's key; this order's key gives " +
           expected + ", so run it again";
  }
  return "clock seed: the run record names " + shown(run.clockSeed) + ", this order's key gives " + expected;
}

// The result's own account of its run: the screenshot it names (file,
// digest, size) and the browser it ran in must be those of the record and
// of the file beside it, or one of them was rewritten after the run.
void addResultDifferences(const RunRecord& run, const BrowserResult& result, const RunFiles& files,
                          const std::function<void(std::string)>& say) {
  if (result.runtime != run.runtime) {
    say("runtime: the run record names " + quoted(run.runtime) + ", the result names " + quoted(result.runtime));
  }
  // A record that names no engine skips this comparison, so older records can still bind.
  if (!run.engine.empty() && engineOfRuntime(result.runtime) != run.engine) {
    say("engine: the run record names " + quoted(run.engine) + ", the result's runtime " + quoted(result.runtime) +
        ", a run of " + std::string(engineOfRuntime(result.runtime)));
  }
  const File& shot = result.screenshot;
  // A result that names no file is let through here; its digest and size are still compared below.
  if (!shot.path.empty() && shot.path != kScreenshotFile) {
    say("screenshot: the result names the file " + quoted(shot.path) + ", not " + kScreenshotFile);
  }
  if (shot.sha256 != run.screenshotSha256) {
    say("screenshot: the result names " + shown(shot.sha256) + ", the run record names " + shown(run.screenshotSha256));
  }
  // The size is measured on the file itself, so there is nothing to compare without one. A
  // screenshot that the record names but the folder lacks is reported by bindingOf.
  if (!files.beside || !files.beside->screenshot) return;
  const auto size = static_cast<std::int64_t>(files.beside->screenshot->size());
  if (shot.bytes != size) {
    say("screenshot: the result names " + std::to_string(shot.bytes) + " bytes, " + kScreenshotFile + " holds " +
        std::to_string(size));
  }
}

}  // namespace

// Carries on after a difference, so the caller gets them all in one pass. The order of the
// sentences is the order of the comparisons below.
Binding bindingOf(const RunRecord& run, const RunFiles& files) {
  Binding b;
  auto say = [&](std::string sentence) { b.differences.push_back(std::move(sentence)); };
  auto compare = [&](std::string_view what, const std::string& recorded, const std::string& actual) {
    if (recorded == actual) return;
    say(std::string(what) + ": the run record names " + shown(recorded) + ", these bytes hash to " + shown(actual));
  };
  compare("work order", run.workSha256, Digest(files.work));
  compare("result", run.resultSha256, Digest(files.result));
  if (auto result = decodeResult(files.result)) {
    addResultDifferences(run, *result, files, say);
  } else {
    // Counts as a difference in itself, so undecodable bytes fail the binding even when their
    // digest is the recorded one.
    say("result: these bytes do not read as a result, so its screenshot and runtime are not compared");
  }
  if (files.beside) {
    const FilesBeside& beside = *files.beside;
    // A missing file gets its own sentence, since compare would speak of bytes that do not exist.
    // When the record names no screenshot and none is there, neither branch runs.
    if (!beside.screenshot && !run.screenshotSha256.empty()) {
      say(std::string("screenshot: the run record names ") + run.screenshotSha256 + ", but there is no " +
          kScreenshotFile + " beside the result");
    } else if (beside.screenshot) {
      // Also catches a screenshot the record does not name: the recorded digest is then empty and
      // the actual one is not.
      compare("screenshot", run.screenshotSha256, Digest(*beside.screenshot));
    }
    if (beside.framesSha256.empty() && !run.framesSha256.empty()) {
      say("frames: the run record names " + run.framesSha256 + ", but there are no frames beside the result");
    } else {
      // Two empty digests are equal, so a run without frames passes; frames that the record does
      // not mention are a difference.
      compare("frames", run.framesSha256, beside.framesSha256);
    }
    if (beside.amountsSha256.empty() && !run.amountsSha256.empty()) {
      say("amounts: the run record names " + run.amountsSha256 + ", but there is no " + visual::kAmountsFile +
          " beside the result");
    } else {
      compare("amounts", run.amountsSha256, beside.amountsSha256);
    }
  }
  // Only a stepped run draws on the seed. For a record that says "real" or names no clock,
  // clockSeed is not looked at.
  if (run.clock == kSteppedClock) {
    if (auto seed = clockSeedDifference(run, files.work)) say(std::move(*seed));
  }
  // A failed run does not bind even when every digest matches.
  if (run.exitStatus != 0) {
    say("the recorded run ended with status " + std::to_string(run.exitStatus) + ", so it printed no result");
  }
  b.check = releaseqa::check(std::string(kBindingCheck), b.differences.empty(), kBindingDetail);
  return b;
}

Result<std::optional<std::string>> screenshotIn(const std::string& dir) {
  const std::string path = dir + "/" + kScreenshotFile;
  struct stat st {};
  // Only ENOENT means that there is no screenshot. Any other stat failure goes on to the read, so
  // that a file which exists but cannot be reached is not taken for an absent one.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  LV_ASSIGN_OR_RETURN(auto bytes, platform::readFileCapped(path, kScreenshotCap));
  return std::optional<std::string>(std::move(bytes));
}

Result<FilesBeside> filesBesideIn(const std::string& dir) {
  FilesBeside beside;
  LV_ASSIGN_OR_RETURN(beside.screenshot, screenshotIn(dir));
  LV_ASSIGN_OR_RETURN(beside.framesSha256, baseline::framesDigestIn(dir));
  LV_ASSIGN_OR_RETURN(beside.amountsSha256, visual::amountsDigestIn(dir));
  return beside;
}

// The record is decoded before the other files are read, so a malformed record is the error
// returned even when another file is missing too.
Result<Binding> bindingInFolder(const std::string& workPath, const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto runRaw, platform::readFileCapped(dir + "/" + kRunRecordFile, WorkReadCap));
  LV_ASSIGN_OR_RETURN(auto run, decodeRunRecord(runRaw));
  RunFiles files;
  LV_ASSIGN_OR_RETURN(files.work, platform::readFileCapped(workPath, WorkReadCap));
  LV_ASSIGN_OR_RETURN(files.result, platform::readFileCapped(dir + "/result.json", WorkReadCap));
  // Set on every successful read, even for a folder without these files, so bindingOf does look
  // for each file the record names.
  LV_ASSIGN_OR_RETURN(files.beside, filesBesideIn(dir));
  return bindingOf(run, files);
}

// Can only lower the verdict: a passing check leaves the status and the verdict as they were. Code
// that sets those fields again afterwards would undo a failure.
void addBinding(releaseqa::Report& report, const Binding& binding) {
  report.checks.push_back(binding.check);
  if (binding.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::verdict
