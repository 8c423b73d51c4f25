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
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job.hpp"
#include "lumivane/run/worker_main.hpp"

namespace {

constexpr std::string_view kWorkerMode = "--run-worker-keeping-frames";
constexpr std::string_view kRealClockWorkerMode = "--run-worker-keeping-frames-real-clock";
// The job's own options, taken before the worker's rules judge the rest.
constexpr std::string_view kClockOption = "--clock";
constexpr std::string_view kSignKeyOption = "--sign-key";
constexpr const char* kFramesDir = "/output/frames";

int refuse(const std::string& text) {
  std::fprintf(stderr, "lumivane-job: %s\n", text.c_str());
  return 2;
}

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
  // The job's own options come first, each at most once: --clock stepped
  // (the default) or real, and --sign-key FILE.
  int first = 1;
  std::string_view mode = kWorkerMode;
  std::string signKeyPath;
  if (const char* fromEnv = std::getenv(lumivane::job::kSignKeyVariable)) signKeyPath = fromEnv;
  std::string_view clock = "stepped";
  for (bool clockSeen = false, keySeen = false; first < argc;) {
    const std::string_view option(argv[first]);
    bool* seen = nullptr;
    std::string_view name;
    for (auto [known, flag] : {std::pair{kClockOption, &clockSeen}, std::pair{kSignKeyOption, &keySeen}}) {
      if (!*flag && (option == known || option.starts_with(std::string(known) + "="))) seen = flag, name = known;
    }
    if (seen == nullptr) break;
    *seen = true;
    const bool joined = option.size() > name.size();
    const std::string_view value = joined             ? option.substr(name.size() + 1)
                                   : first + 1 < argc ? std::string_view(argv[first + 1])
                                                      : std::string_view();
    first += joined ? 1 : 2;
    if (name == kClockOption) {
      clock = value;
    } else if (value.empty()) {
      return refuse("--sign-key needs the key's file");
    } else {
      signKeyPath = value;
    }
  }
  if (clock != "stepped" && clock != "real") return refuse("--clock must be stepped or real");
  if (clock == "real") mode = kRealClockWorkerMode;
  // What is left is the worker's to judge, but help the job answers itself.
  const std::vector<std::string> given(argv + std::min(first, argc), argv + argc);
  if (lumivane::job::asksForHelp(given)) {
    std::fputs(lumivane::job::kJobHelp, stdout);
    return 0;
  }
  paths.steppedClock = mode == kWorkerMode;
  // Read before anything touches the disk: a key that cannot sign refuses
  // the job rather than leaving an unsigned outcome where signed ones are due.
  std::optional<lumivane::sign::SigningKey> signingKey;
  if (!signKeyPath.empty()) {
    auto read = lumivane::sign::SigningKey::readFile(signKeyPath);
    if (!read) return refuse("signing key: " + read.error().text());
    signingKey = std::move(*read);
    paths.signingKey = &*signingKey;
  }
  std::vector<std::string> args{std::string(mode)};
  args.insert(args.end(), given.begin(), given.end());
  return lumivane::job::runJob(paths, args, stdout, stderr);
}
