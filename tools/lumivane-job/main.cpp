// The worker wrapped for job engines that collect files: see job.hpp.
//
// The job runs the worker's own code in a child process of its own: this
// program again, in a hidden mode that also keeps the run's frames in
// /output/frames. The worker program itself stays as it is, without options
// and with only the screenshot in /output.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "job.hpp"
#include "lumivane/run/worker_main.hpp"

namespace {

constexpr std::string_view kWorkerMode = "--run-worker-keeping-frames";
constexpr std::string_view kRealClockWorkerMode = "--run-worker-keeping-frames-real-clock";
// The job's only option, taken before the worker's rules judge the rest.
constexpr std::string_view kClockOption = "--clock";
constexpr const char* kFramesDir = "/output/frames";

std::string thisProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/usr/local/bin/lumivane-job");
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
                               stepped);
  }
  lumivane::job::JobPaths paths = lumivane::job::kContainerJobPaths;
  paths.worker = thisProgram();
  // --clock stepped (the default) or --clock real, first if given.
  int first = 1;
  std::string_view mode = kWorkerMode;
  const std::string_view option = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
  if (option == kClockOption || option.starts_with(std::string(kClockOption) + "=")) {
    std::string_view clock;
    if (option == kClockOption) {
      clock = argc >= 3 ? std::string_view(argv[2]) : std::string_view();
      first = 3;
    } else {
      clock = option.substr(kClockOption.size() + 1);
      first = 2;
    }
    if (clock != "stepped" && clock != "real") {
      std::fprintf(stderr, "lumivane-job: --clock must be stepped or real\n");
      return 2;
    }
    if (clock == "real") mode = kRealClockWorkerMode;
  }
  // What is left is the worker's to judge, but help the job answers itself.
  const std::vector<std::string> given(argv + std::min(first, argc), argv + argc);
  if (lumivane::job::asksForHelp(given)) {
    std::fputs(lumivane::job::kJobHelp, stdout);
    return 0;
  }
  paths.steppedClock = mode == kWorkerMode;
  std::vector<std::string> args{std::string(mode)};
  args.insert(args.end(), given.begin(), given.end());
  return lumivane::job::runJob(paths, args, stdout, stderr);
}
