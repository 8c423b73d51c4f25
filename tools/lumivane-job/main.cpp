// The worker wrapped for job engines that collect files: see job.hpp.
//
// The job runs the worker's own code in a child process of its own: this
// program again, in a hidden mode that also keeps the run's frames in
// /output/frames and its trace in /output/trace.json. The worker program itself stays as it is, without options
// and with only the screenshot in /output.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "job.hpp"
#include "lumivane/run/worker_main.hpp"

namespace {

constexpr std::string_view kWorkerMode = "--run-worker-keeping-frames";
constexpr std::string_view kRealClockWorkerMode = "--run-worker-keeping-frames-real-clock";
constexpr const char* kFramesDir = "/output/frames";
constexpr const char* kTraceFile = "/output/trace.json";
constexpr int kRefused = 2;

std::string thisProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/usr/local/bin/lumivane-job");
}

struct Options {
  bool steppedClock = true;
  std::string signKey;  // the signing key's file; empty: unsigned
};

// The options, or the exit status when there is nothing to run. Everything
// is judged here, before /input or /output is touched: the worker's own
// mode would take an option it does not know as a run that failed, and the
// job would then store that failure over the last attempt's outcome.
std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{"lumivane-job", "lumivane-job"};
  // The job's help is its own text, which says what it stores where.
  app.set_help_flag();
  bool help = false;
  app.add_flag("-h,--help", help);
  std::string clock = "stepped";
  app.add_option("--clock", clock)->check(CLI::IsMember({"stepped", "real"}));
  // A pod whose key is a mounted secret names its file in the environment.
  std::string signKey;
  if (const char* named = std::getenv(lumivane::job::kSignKeyVariable)) signKey = named;
  app.add_option("--sign-key", signKey);
  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kRefused)) return *end;
  if (help) {
    std::fputs(lumivane::job::kJobHelp, stdout);
    return 0;
  }
  return Options{.steppedClock = clock == "stepped", .signKey = signKey};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (argv[1] == kWorkerMode || argv[1] == kRealClockWorkerMode)) {
    // The mode's own word removed, the worker's argument rules judge the rest.
    const bool stepped = argv[1] == kWorkerMode;
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    rest.push_back(nullptr);
    return lumivane::runWorker(argc - 1, rest.data(), lumivane::kContainerPaths, stdout, stderr, true, kFramesDir,
                               stepped, kTraceFile);
  }
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& opts = std::get<Options>(parsed);
  lumivane::job::JobPaths paths = lumivane::job::kContainerJobPaths;
  paths.worker = thisProgram();
  paths.steppedClock = opts.steppedClock;
  // Read before anything touches the disk: a key that cannot sign refuses
  // the job rather than leaving an unsigned outcome where signed ones are due.
  std::optional<lumivane::sign::SigningKey> signingKey;
  if (!opts.signKey.empty()) {
    auto read = lumivane::sign::SigningKey::readFile(opts.signKey);
    if (!read) {
      std::fprintf(stderr, "lumivane-job: signing key: %s\n", read.error().text().c_str());
      return kRefused;
    }
    signingKey = std::move(*read);
    paths.signingKey = &*signingKey;
  }
  const std::vector<std::string> args{std::string(opts.steppedClock ? kWorkerMode : kRealClockWorkerMode)};
  return lumivane::job::runJob(paths, args, stdout, stderr);
}
