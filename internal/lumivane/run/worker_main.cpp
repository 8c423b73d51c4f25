#include "lumivane/run/worker_main.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "lumivane/run/observe_run.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"

namespace lumivane {

namespace {

constexpr const char* kUnexpectedArguments = "unexpected worker arguments";
constexpr const char* kInvalidWork = "invalid browser work";
constexpr const char* kCouldNotComplete = "browser observation could not complete: ";

// One line, saying what the worker needs, since it takes nothing on its
// command line: everything comes from the fixed paths.
void usage(std::FILE* err, const char* program, const WorkerPaths& paths) {
  std::fprintf(err,
               "Usage of %s: no options or operands; reads the work order %s and the front-end in %s, runs %s, "
               "writes screenshot.png to %s and the result to standard output\n",
               program, paths.workOrder.c_str(), paths.frontend.c_str(), paths.browser.c_str(), paths.output.c_str());
}

// For Help and BadOption parseArguments has already printed its message; for Operands it prints
// nothing and leaves that to runWorker.
enum class ArgsOutcome { Run, Help, BadOption, Operands };

// The standard option syntax ("-name", "--name", either with "=value"),
// with no option defined. Parsing stops at the first operand ("-" alone is
// one) or after a lone "--". Only the names "h" and "help" ask for help,
// with or without a value; every other name is not defined; "---x" and
// "-=x" are not option syntax at all.
ArgsOutcome parseArguments(int argc, char** argv, std::FILE* err, const WorkerPaths& paths) {
  const char* program = argc > 0 ? argv[0] : "lumivane";
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg.front() != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name.front() == '-' || name.front() == '=') {
      std::fprintf(err, "bad flag syntax: %s\n", argv[i]);
      usage(err, program, paths);
      return ArgsOutcome::BadOption;
    }
    name = name.substr(0, name.find('='));
    if (name == "h" || name == "help") {
      usage(err, program, paths);
      return ArgsOutcome::Help;
    }
    std::string shown(arg.substr(0, arg.find('=')));
    std::fprintf(err, "flag provided but not defined: %s\n", shown.c_str());
    usage(err, program, paths);
    return ArgsOutcome::BadOption;
  }
  return i < argc ? ArgsOutcome::Operands : ArgsOutcome::Run;
}

}  // namespace

int runWorker(int argc, char** argv, const WorkerPaths& paths, std::FILE* out, std::FILE* err, bool watchSignals,
              const std::string& framesDir, bool steppedClock, const std::string& traceFile) {
  switch (parseArguments(argc, argv, err, paths)) {
    case ArgsOutcome::Help: return 0;
    case ArgsOutcome::BadOption: return 2;
    case ArgsOutcome::Operands: std::fprintf(err, "%s\n", kUnexpectedArguments); return 2;
    case ArgsOutcome::Run: break;
  }

  auto raw = platform::readFileCapped(paths.workOrder, WorkReadCap);
  if (!raw) {
    std::fprintf(err, "%s\n", kInvalidWork);
    return 2;
  }
  auto work = DecodeWork(*raw);
  if (!work) {
    std::fprintf(err, "%s\n", kInvalidWork);
    return 2;
  }
  // The stepped clock's randomness is seeded by the round and profile, not
  // the order's bytes, so every build and packing of it draws the same.
  std::optional<PageClock> clock;
  std::optional<RunTrace> trace;
  if (!traceFile.empty()) trace.emplace();
  if (steppedClock) {
    const std::string seed = visual::clockSeedOf(*work);
    clock.emplace(seed);
    if (trace) trace->clock({.name = std::string(verdict::kSteppedClock), .seed = seed, .frameMs = kClockFrameMs});
  } else if (trace) {
    trace->clock({.name = std::string(verdict::kRealClock)});
  }
  raw->clear();
  raw->shrink_to_fit();

  platform::Context root = platform::Context::background();
  if (watchSignals) root = platform::signalContext(root);
  platform::Context overall = root.withTimeout(kOverallDeadline);

  std::optional<FrameRecorder> frames;
  if (!framesDir.empty()) {
    auto recorder =
        FrameRecorder::create(framesDir, paths.output + "/" + visual::kAmountsFile,
                              work->scenario.events ? work->scenario.events->size() : 0, trace ? &*trace : nullptr);
    if (!recorder) {
      std::fprintf(err, "%s%s\n", kCouldNotComplete, recorder.error().text().c_str());
      return 2;
    }
    frames = std::move(*recorder);
  }

  auto result = Observe(overall, paths.browser, paths.frontend, paths.output, *work, nullptr, trace ? &*trace : nullptr,
                        frames ? &*frames : nullptr, clock ? &*clock : nullptr);
  if (trace) {
    auto wrote = platform::writeFilePrivate(traceFile, trace->json());
    // A failed run is reported as itself; a trace it could not keep is secondary.
    if (!wrote && result) {
      std::fprintf(err, "%s%s\n", kCouldNotComplete, wrote.error().text().c_str());
      return 2;
    }
  }
  if (!result) {
    std::fprintf(err, "%s%s\n", kCouldNotComplete, result.error().text().c_str());
    return 2;
  }
  // The whole record is produced before anything is written.
  const std::string text = printResult(*result);
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    std::fprintf(err, "%s%s\n", kCouldNotComplete, platform::systemError(errno).text().c_str());
    return 2;
  }
  return 0;
}

}  // namespace lumivane
