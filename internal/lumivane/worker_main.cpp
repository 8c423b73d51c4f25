/*
 * Runs one browser observation as a command: it checks the arguments, reads and decodes the work
 * order, observes under a deadline, and prints the result record to `out`. Messages go to `err`.
 * The exit status is 0 for help or a printed result and 2 for the failures handled here. Each
 * stage returns at its first failure, so Observe is not started on bad arguments or an order that
 * does not decode.
 */
#include "lumivane/worker_main.hpp"

#include <getopt.h>

#include <string>

#include "lumivane/observe_run.hpp"
#include "lumivane/types.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"

namespace lumivane {

namespace {

constexpr const char* kUnexpectedArguments = "unexpected worker arguments";
constexpr const char* kInvalidWork = "invalid browser work";
constexpr const char* kCouldNotComplete = "browser observation could not complete: ";

void usage(std::FILE* err, const char* program) { std::fprintf(err, "Usage of %s:\n", program); }

enum class ArgsOutcome { Run, Help, BadOption, Operands };

// Standard option syntax with no options defined: -h, -help, --h and --help
// ask for help; any other option is undefined; a lone "--" ends the options;
// the first operand ends them too.
ArgsOutcome parseArguments(int argc, char** argv, std::FILE* err) {
  // The empty last entry ends the table, as getopt requires. Listing "h" as a long name lets "--h"
  // work beside "-h".
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'}, {"h", no_argument, nullptr, 'h'}, {}};
  const char* program = argc > 0 ? argv[0] : "lumivane";
  optind = 0;  // full re-initialisation, so the parser can run more than once
  // Silences getopt's own messages, so a bad option is reported once, in the wording below.
  opterr = 0;
  for (;;) {
    int index = 0;
    // The leading "+" stops the scan at the first operand instead of moving operands to the end of
    // argv.
    int c = getopt_long_only(argc, argv, "+h", kLong, &index);
    if (c == -1) break;
    if (c == 'h') {
      usage(err, program);
      return ArgsOutcome::Help;
    }
    // getopt has already stepped past the rejected argument, so it sits one before `optind`; the
    // bounds test guards the array access.
    const char* bad = (optind > 0 && optind <= argc) ? argv[optind - 1] : "?";
    std::string name(bad);
    // Shows the option without its value: "--speed=3" is reported as "--speed".
    if (auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
    std::fprintf(err, "flag provided but not defined: %s\n", name.c_str());
    usage(err, program);
    return ArgsOutcome::BadOption;
  }
  return optind < argc ? ArgsOutcome::Operands : ArgsOutcome::Run;
}

}  // namespace

int runWorker(int argc, char** argv, const WorkerPaths& paths, std::FILE* out, std::FILE* err, bool watchSignals) {
  switch (parseArguments(argc, argv, err)) {
    case ArgsOutcome::Help: return 0;
    case ArgsOutcome::BadOption: return 2;
    case ArgsOutcome::Operands:
      std::fprintf(err, "%s\n", kUnexpectedArguments);
      return 2;
    case ArgsOutcome::Run: break;
  }

  auto raw = platform::readFileCapped(paths.workOrder, kWorkReadCap);
  if (!raw) {
    std::fprintf(err, "%s\n", kInvalidWork);
    return 2;
  }
  auto work = DecodeWork(*raw);
  if (!work) {
    std::fprintf(err, "%s\n", kInvalidWork);
    return 2;
  }
  // The run needs just the decoded order, so the text's memory is given up before the long part
  // begins.
  raw->clear();
  raw->shrink_to_fit();

  platform::Context root = platform::Context::background();
  // Must come before the deadline is derived: `overall` is built from `root`, and would otherwise
  // not descend from the signal context.
  if (watchSignals) root = platform::signalContext(root);
  platform::Context overall = root.withTimeout(kOverallDeadline);

  auto result = Observe(overall, paths.browser, paths.frontend, paths.output, *work);
  if (!result) {
    std::fprintf(err, "%s%s\n", kCouldNotComplete, result.error().text().c_str());
    return 2;
  }
  // The whole record is produced before anything is written.
  const std::string text = printResult(*result);
  // The flush is part of the test because fwrite may merely fill a buffer; a full disk can show up
  // no earlier than fflush. After a short write the flush is skipped, which leaves errno as the
  // write set it.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    std::fprintf(err, "%s%s\n", kCouldNotComplete, platform::systemError(errno).text().c_str());
    return 2;
  }
  return 0;
}

}  // namespace lumivane
