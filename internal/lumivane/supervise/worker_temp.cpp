/*
 * Gives a worker child a temporary directory of its own and clears away what it left there. The
 * child is started with childEnvironment; once it has ended, clear lists the browser profiles,
 * kills the processes whose environment names one, and then removes the profiles and the
 * directory.
 */
#include "lumivane/supervise/worker_temp.hpp"

#include <signal.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "lumivane/cdp/cdp_profile.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "platform/context.hpp"
#include "platform/directory.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace lumivane::supervise {

namespace {

constexpr std::string_view kTempVariable = "TMPDIR=";
constexpr auto kGonePoll = std::chrono::milliseconds(20);

// A directory that cannot be opened gives no profiles, and a read error ends the list early with
// what was found so far.
std::vector<std::string> profilesIn(const std::string& dir) {
  std::vector<std::string> profiles;
  auto listing = platform::Directory::open(dir);
  if (!listing) return profiles;
  for (;;) {
    auto entry = listing->next();
    if (!entry || *entry == nullptr) break;
    const std::string_view name = (*entry)->d_name;
    if (name.starts_with(kProfilePrefix)) profiles.push_back(dir + "/" + std::string(name));
  }
  return profiles;
}

std::vector<pid_t> browserProcesses(const std::vector<std::string>& profiles) {
  std::vector<pid_t> found;
  for (const auto& profile : profiles) {
    const auto some = platform::processesWithEnvironmentEntry(browserHomeEntry(profile));
    found.insert(found.end(), some.begin(), some.end());
  }
  return found;
}

// The browser's owner is gone, so nobody would shut it down in order: it is
// killed outright, its process group (it leads one) and every process it
// started alike, wherever they went.
void endBrowsers(const std::vector<std::string>& profiles, std::chrono::milliseconds wait) {
  const auto giveUp = platform::Clock::now() + wait;
  for (;;) {
    const auto left = browserProcesses(profiles);
    if (left.empty() || platform::Clock::now() >= giveUp) return;
    for (const pid_t pid : left) {
      // A negative pid addresses a whole group, so it is used only when the process leads the
      // group of that number.
      if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(kGonePoll);
  }
}

}  // namespace

platform::Result<WorkerTemp> WorkerTemp::create(const std::string& parent) {
  LV_ASSIGN_OR_RETURN(auto d, platform::TempDir::create(parent, kWorkerTempPrefix));
  return WorkerTemp(std::move(d));
}

std::vector<std::string> WorkerTemp::childEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  const std::string entry = std::string(kTempVariable) + path();
  bool replaced = false;
  // Every TMPDIR entry is replaced, not just the first, so a duplicate cannot bring the old
  // directory back.
  for (auto& e : env) {
    if (std::string_view(e).starts_with(kTempVariable)) {
      e = entry;
      replaced = true;
    }
  }
  if (!replaced) env.push_back(entry);
  return env;
}

void WorkerTemp::clear(std::chrono::milliseconds wait) {
  if (path().empty()) return;
  const auto profiles = profilesIn(path());
  // Browsers end before their profiles are removed, as a live one could still write files there.
  endBrowsers(profiles, wait);
  for (const auto& profile : profiles) removeBrowserProfile(profile);
  dir_.remove();
}

}  // namespace lumivane::supervise
