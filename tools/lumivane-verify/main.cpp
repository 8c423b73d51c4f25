// lumivane-verify: judges a worker's printed result against the work order it
// ran, and with --run whether the result is really that order's. Exit status
// 0 when every check passes, 1 when the report says otherwise, 2 when an
// input is malformed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "baseline_options.hpp"
#include "command_line.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/report_print.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "platform/files.hpp"

namespace {

constexpr int kPassed = 0;
constexpr int kNotPassed = 1;
constexpr int kMalformed = 2;
constexpr const char* kProgram = "lumivane-verify";
constexpr const char* kStdin = "-";
constexpr const char* kStdinPath = "/dev/stdin";
constexpr const char* kSignatureCheck = "signature.run";
constexpr const char* kSignedDetail = "A trusted key signed the run record's exact bytes.";

int refuse(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return kMalformed;
}

// One more byte than the limit, so that an oversized file reaches the
// decoder too long and is refused rather than cut short.
platform::Result<std::string> readInput(const std::string& path) {
  return platform::readFileCapped(path == kStdin ? kStdinPath : path, lumivane::WorkReadCap);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The screenshot and frames in the result file's folder; a result read
// from standard input has no folder, so neither is compared.
platform::Result<std::optional<lumivane::verdict::FilesBeside>> filesBeside(const std::string& resultPath) {
  if (resultPath == kStdin) return std::optional<lumivane::verdict::FilesBeside>();
  LV_ASSIGN_OR_RETURN(auto beside, lumivane::verdict::filesBesideIn(folderOf(resultPath)));
  return std::optional<lumivane::verdict::FilesBeside>(std::move(beside));
}

// The run trace's text, named or beside the run record; "" when none lies
// beside the record. It gives the event sentences and why the run ended. A
// trace named but missing, or one that cannot be read, is refused.
platform::Result<std::string> traceOf(std::string path, const std::string& runPath) {
  const bool named = !path.empty();
  if (!named && !runPath.empty() && runPath != kStdin) {
    const auto slash = runPath.rfind('/');
    path = (slash == std::string::npos ? std::string() : runPath.substr(0, slash + 1)) + lumivane::kTraceFile;
  }
  if (path.empty()) return std::string();
  LV_ASSIGN_OR_RETURN(auto trace, lumivane::readTraceFile(path));
  if (!trace && named) return platform::fail(path + ": missing");
  return trace ? std::move(trace->text) : std::string();
}

// Everything the command line says, checked as a whole before any input is read.
struct Options {
  std::string workPath, resultPath, runPath, tracePath;
  std::vector<std::string> trust;
  bool text = false;
  lumivane::visual::BaselineSettings baseline;
};

// The options, or the exit status when there is nothing to verify (help, or
// a refusal already said on standard error).
std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Verifies a browser QA result against its work order: the work order's scenario and book are "
      "checked again, and the printed result becomes the browser evidence. Prints the report as one "
      "JSON object (or, with --text, a table that says under each failing check what differs). With --run, the "
      "run record written beside the result must name exactly these work-order bytes and these result bytes, and "
      "the screenshot.png, frames/ and amounts.json in the result file's folder, each of them there when the "
      "record names it, "
      "and the result's own screenshot digest, size and runtime must agree (a result read from standard input "
      "has no folder, so no screenshot or frames are compared); otherwise the added check binding.run fails. "
      "Without --run nothing ties the result to the order. Exit status 0 when passed, 1 when not, 2 on a malformed "
      "input.\n"
      "Documentation: README.md (\"The result\", \"Binding a result to its order\"), docs/adapter.md (what each "
      "failure means for a game).",
      kProgram};
  Options o;
  app.add_option("--run", o.runPath, "Run record (run.json) of the run that printed the result");
  app.add_option("work", o.workPath, "Work order (work.json)")->required();
  app.add_option("result", o.resultPath, "The worker's printed result, or - for standard input")->required();
  lumivane::tooloptions::addBaselineOptions(
      app, o.baseline,
      {"Baseline directory: compare the frames beside the result with the images approved for the order's "
       "game, mode, variant, book and profile (check visual.baseline; a missing baseline fails it; diff "
       "images go to baseline-diff/ beside the result)",
       "With --baseline: approve the frames when every other check passes (never otherwise)"});
  app.add_flag("--text", o.text, "Print a readable table, with what differs under each failing check, instead of JSON");
  app.add_option("--trace", o.tracePath,
                 "With --text: the run trace (trace.json), whose account of why the run ended leads the table "
                 "(default: trace.json beside --run, when there is one)");
  app.add_option("--trust", o.trust,
                 "With --run: Ed25519 public key (PEM) whose signature of the run record (run.json.sig beside it) "
                 "is accepted (repeatable); otherwise the added check signature.run fails")
      ->allow_extra_args(false);
  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kMalformed)) return *end;
  if (!o.trust.empty() && (o.runPath.empty() || o.runPath == kStdin)) return refuse("--trust needs --run FILE");
  if (auto b = lumivane::tooloptions::checkBaselineOptions(o.baseline); !b) return refuse(b.error().text());
  if (!o.baseline.dir.empty() && o.resultPath == kStdin) {
    return refuse("--baseline needs the result in the folder of its frames, not - ");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& opts = std::get<Options>(parsed);
  const std::string &workPath = opts.workPath, &resultPath = opts.resultPath, &runPath = opts.runPath;
  const visual::BaselineSettings& baselineSettings = opts.baseline;

  std::optional<sign::TrustedKeys> trust;
  if (!opts.trust.empty()) {
    auto read = sign::TrustedKeys::readFiles(opts.trust);
    if (!read) return refuse("--trust " + read.error().text());
    trust = std::move(*read);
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
  std::optional<std::string> untrusted;
  if (!runPath.empty()) {
    auto runRaw = readInput(runPath);
    if (!runRaw) return refuse("run record " + runPath + ": " + runRaw.error().text());
    auto run = verdict::decodeRunRecord(*runRaw);
    if (!run) return refuse("run record " + runPath + ": " + run.error().text());
    auto beside = filesBeside(resultPath);
    if (!beside) return refuse("files beside " + resultPath + ": " + beside.error().text());
    binding = verdict::bindingOf(*run, {*workRaw, *resultRaw, std::move(*beside)});
    if (trust) untrusted = sign::untrustedIn(&*trust, folderOf(runPath), *runRaw);
  }

  // Frames lie beside a result file when the run kept them; a result read
  // from standard input has none.
  auto trace = traceOf(opts.tracePath, runPath);
  if (!trace) return refuse("trace: " + trace.error().text());
  auto judged = verdict::judgeOrder({&*work, &*result, std::move(binding),
                                     resultPath == kStdin ? std::string() : folderOf(resultPath), std::move(*trace),
                                     baselineSettings});
  if (!judged) return refuse(judged.error().text());
  if (trust) {
    judged->report.checks.push_back(releaseqa::check(kSignatureCheck, !untrusted, untrusted.value_or(kSignedDetail)));
    if (untrusted) {
      // An outcome no trusted key vouches for is no evidence of this run.
      judged->report.browserStatus = "fail";
      judged->report.passed = false;
    }
  }
  const std::string out = opts.text ? verdict::reportText(judged->report, judged->explanations, judged->causes)
                                    : verdict::reportJSON(judged->report);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return refuse("standard output: write failed");
  return judged->report.passed ? kPassed : kNotPassed;
}
