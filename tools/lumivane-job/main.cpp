// The worker wrapped for job engines that collect files: see job.hpp.
//
// The job runs the worker's own code in a child process of its own: this
// program again, in a hidden mode that also keeps the run's frames in
// /output/frames. The worker program itself stays as it is, without options
// and with only the screenshot in /output.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "job.hpp"
#include "lumivane/run/worker_main.hpp"

namespace {

constexpr std::string_view kWorkerMode = "--run-worker-keeping-frames";
constexpr const char* kFramesDir = "/output/frames";

std::string thisProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/usr/local/bin/lumivane-job");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1] == kWorkerMode) {
    // The mode's own word removed, the worker's argument rules judge the rest.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    rest.push_back(nullptr);
    return lumivane::runWorker(argc - 1, rest.data(), lumivane::kContainerPaths, stdout, stderr, true, kFramesDir);
  }
  const std::vector<std::string> given(argv + 1, argv + argc);
  if (lumivane::job::asksForHelp(given)) {
    std::fputs(lumivane::job::kJobHelp, stdout);
    return 0;
  }
  lumivane::job::JobPaths paths = lumivane::job::kContainerJobPaths;
  paths.worker = thisProgram();
  std::vector<std::string> args{std::string(kWorkerMode)};
  args.insert(args.end(), given.begin(), given.end());
  return lumivane::job::runJob(paths, args, stdout, stderr);
}
