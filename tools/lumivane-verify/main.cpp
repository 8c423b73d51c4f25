// lumivane-verify: judges a worker's printed result against the work order it
// ran, and with --run whether the result is really that order's. Exit status
// 0 when every check passes, 1 when the report says otherwise, 2 when an
// input is malformed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/explain.hpp"
#include "lumivane/verdict/report_print.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_causes.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "lumivane/visual/presented.hpp"
#include "platform/files.hpp"

namespace {

constexpr int kPassed = 0;
constexpr int kNotPassed = 1;
constexpr int kMalformed = 2;
constexpr const char* kProgram = "lumivane-verify";
constexpr const char* kStdin = "-";
constexpr const char* kStdinPath = "/dev/stdin";
// A trace holds every request and message of one run; generous, yet bounded.
constexpr std::size_t kMaxTraceBytes = 64 << 20;

int refuse(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return kMalformed;
}

// One more byte than the limit, so that an oversized file reaches the
// decoder too long and is refused rather than cut short.
platform::Result<std::string> readInput(const std::string& path) {
  return platform::readFileCapped(path == kStdin ? kStdinPath : path, lumivane::WorkReadCap);
}

// screenshot.png in the result file's folder, when there is one. A result
// read from standard input has no folder, so no screenshot is compared.
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

platform::Result<std::optional<std::string>> screenshotBeside(const std::string& resultPath) {
  if (resultPath == kStdin) return std::optional<std::string>();
  return lumivane::verdict::screenshotIn(folderOf(resultPath));
}

// The digest of the frames in the result file's folder ("" for none); a
// result read from standard input has no folder, so none is compared.
platform::Result<std::optional<std::string>> framesBeside(const std::string& resultPath) {
  if (resultPath == kStdin) return std::optional<std::string>();
  LV_ASSIGN_OR_RETURN(auto digest, lumivane::baseline::framesDigestIn(folderOf(resultPath)));
  return std::optional<std::string>(std::move(digest));
}

// Why the run ended, from the named trace or the one beside the run record;
// nothing when there is none to read.
std::vector<std::string> causesOf(std::string path, const std::string& runPath) {
  if (path.empty() && !runPath.empty() && runPath != kStdin) {
    const auto slash = runPath.rfind('/');
    path = (slash == std::string::npos ? std::string() : runPath.substr(0, slash + 1)) + "trace.json";
  }
  if (path.empty()) return {};
  auto raw = platform::readFileCapped(path, kMaxTraceBytes);
  return raw ? lumivane::verdict::runCausesOfText(*raw) : std::vector<std::string>{};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  CLI::App app{
      "Verifies a browser QA result against its work order: the work order's scenario and book are "
      "checked again, and the printed result becomes the browser evidence. Prints the report as one "
      "JSON object (or, with --text, a table that says under each failing check what differs). With --run, the "
      "run record written beside the result must name exactly these work-order bytes and these result bytes, and, "
      "when a screenshot.png lies in the result file's folder, that screenshot (a result read from standard input "
      "has no folder, so no screenshot is compared); otherwise the added check binding.run fails. Without --run "
      "nothing ties the result to the order. Exit status 0 when passed, 1 when not, 2 on a malformed input.\n"
      "Documentation: README.md (\"The result\", \"Binding a result to its order\"), docs/adapter.md (what each "
      "failure means for a game).",
      kProgram};
  std::string workPath, resultPath, runPath, tracePath;
  bool text = false;
  app.add_option("--run", runPath, "Run record (run.json) of the run that printed the result");
  app.add_option("work", workPath, "Work order (work.json)")->required();
  app.add_option("result", resultPath, "The worker's printed result, or - for standard input")->required();
  lumivane::visual::BaselineSettings baselineSettings;
  app.add_option("--baseline", baselineSettings.dir,
                 "Baseline directory: compare the frames beside the result with the images approved for the order's "
                 "game, mode, variant, book and profile (check visual.baseline; a missing baseline fails it; diff "
                 "images go to baseline-diff/ beside the result)");
  app.add_flag("--update-baseline", baselineSettings.update,
               "With --baseline: approve the frames when every other check passes (never otherwise)");
  app.add_option("--baseline-threshold", baselineSettings.options.threshold,
                 "Largest colour difference (0 to 1, YIQ) still counted as the same colour")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_option("--baseline-max-differing", baselineSettings.options.maxDifferingShare,
                 "Largest share of pixels (0 to 1) that may differ for a frame to pass")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_flag("--text", text, "Print a readable table, with what differs under each failing check, instead of JSON");
  app.add_option("--trace", tracePath,
                 "With --text: the run trace (trace.json), whose account of why the run ended leads the table "
                 "(default: trace.json beside --run, when there is one)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kMalformed;
  }

  auto workRaw = readInput(workPath);
  if (!workRaw) return refuse("work order " + workPath + ": " + workRaw.error().text());
  auto work = DecodeWork(*workRaw);
  if (!work) return refuse("work order " + workPath + ": " + work.error().text());
  auto resultRaw = readInput(resultPath);
  if (!resultRaw) return refuse("result " + resultPath + ": " + resultRaw.error().text());
  auto result = verdict::decodeResult(*resultRaw);
  if (!result) return refuse("result " + resultPath + ": " + result.error().text());

  std::optional<verdict::Binding> binding;
  if (!runPath.empty()) {
    auto runRaw = readInput(runPath);
    if (!runRaw) return refuse("run record " + runPath + ": " + runRaw.error().text());
    auto run = verdict::decodeRunRecord(*runRaw);
    if (!run) return refuse("run record " + runPath + ": " + run.error().text());
    auto screenshot = screenshotBeside(resultPath);
    if (!screenshot) return refuse("screenshot beside " + resultPath + ": " + screenshot.error().text());
    auto frames = framesBeside(resultPath);
    if (!frames) return refuse("frames beside " + resultPath + ": " + frames.error().text());
    binding = verdict::bindingOf(*run, {*workRaw, *resultRaw, std::move(*screenshot), std::move(*frames)});
  }

  // Frames lie beside a result file when the run kept them; a result read
  // from standard input has none.
  std::optional<visual::Judgement> shown;
  if (resultPath != kStdin) {
    auto judged = visual::presentedInFolder(folderOf(resultPath));
    if (!judged) return refuse("frames beside " + resultPath + ": " + judged.error().text());
    shown = std::move(*judged);
  }

  auto report = verdict::verifyEvidence(*work, *result);
  if (!report) return refuse(report.error().text());
  if (binding) verdict::addBinding(*report, *binding);
  if (shown) visual::addPresented(*report, *shown);
  std::optional<visual::BaselineJudgement> compared;
  if (!baselineSettings.dir.empty()) {
    if (resultPath == kStdin) return refuse("--baseline needs the result in the folder of its frames, not - ");
    auto judged = visual::judgeBaseline(baselineSettings, *work, folderOf(resultPath), report->passed);
    if (!judged) return refuse("baseline " + baselineSettings.dir + ": " + judged.error().text());
    compared = std::move(*judged);
    visual::addBaseline(*report, *compared);
  } else if (baselineSettings.update) {
    return refuse("--update-baseline needs --baseline");
  }
  std::string out;
  if (text) {
    auto explanations = verdict::explain(*work, *result, *report);
    for (auto& e : explanations) {
      if (binding && e.id == verdict::kBindingCheck && !e.ok) e.differences = binding->differences;
      if (shown && e.id == visual::kPresentedCheck && !e.ok) e.differences = shown->differences;
      if (compared && e.id == visual::kBaselineCheck && !e.ok) e.differences = compared->differences;
    }
    out = verdict::reportText(*report, explanations,
                              report->passed ? std::vector<std::string>{} : causesOf(tracePath, runPath));
  } else {
    out = verdict::reportJSON(*report);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return refuse("standard output: write failed");
  return report->passed ? kPassed : kNotPassed;
}
