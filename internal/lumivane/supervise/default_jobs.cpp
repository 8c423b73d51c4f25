/*
 * Works out how many jobs to run from the cores this process may use. The affinity mask gives one
 * count and the tightest cgroup v2 quota an optional second one; jobsForCores takes the smaller
 * and adds half again. Sources that cannot be read never fail the choice: an unreadable mask
 * counts as one core, an unreadable quota as none.
 */
#include "lumivane/supervise/default_jobs.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>

#include "platform/files.hpp"

namespace lumivane::supervise {

namespace {

constexpr std::size_t kMaxJobs = 64;
constexpr std::size_t kCgroupFileCap = 4096;
constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

// The whole text must be digits: "max", an empty text or trailing characters give nothing, which
// quotaCores passes on as no quota.
std::optional<std::size_t> number(std::string_view text) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::size_t affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// This process's cgroup v2 path ("0::/a/b" in /proc/self/cgroup).
std::optional<std::string> unifiedCgroup() {
  auto text = platform::readFileCapped("/proc/self/cgroup", kCgroupFileCap);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    if (line.starts_with("0::")) return std::string(line.substr(3));
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return std::nullopt;
}

// The smallest quota on the way from this cgroup up to the root: a parent's
// quota limits every cgroup below it.
std::optional<std::size_t> cgroupQuotaCores() {
  auto path = unifiedCgroup();
  if (!path) return std::nullopt;
  std::optional<std::size_t> least;
  std::string at = *path;
  while (true) {
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    // For "/a/b" the loop reads cpu.max under /a/b, then /a, then the cgroup root itself. A level
    // without a readable file is skipped and the climb goes on.
    const std::string dir = std::string(kCgroupRoot) + (at == "/" ? "" : at);
    if (auto text = platform::readFileCapped(dir + "/cpu.max", kCgroupFileCap)) {
      std::string_view t = *text;
      while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
      if (auto q = quotaCores(t); q && (!least || *q < *least)) least = q;
    }
    const auto slash = at.rfind('/');
    if (at == "/" || at.empty() || slash == std::string::npos) break;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return least;
}

}  // namespace

std::optional<std::size_t> quotaCores(std::string_view cpuMax) {
  const auto space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = number(cpuMax.substr(0, space));
  const auto period = number(cpuMax.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;
  // Rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2 cores. A quota of 0 would give
  // 0, so the floor of 1 applies.
  return std::max<std::size_t>(1, (*quota + *period - 1) / *period);
}

JobsChoice jobsForCores(std::size_t affinity, std::optional<std::size_t> quota) {
  JobsChoice c;
  c.cores = std::max<std::size_t>(1, quota ? std::min(affinity, *quota) : affinity);
  // Integer halves round down: 1 core gives 1 job, 3 give 4, and 43 give exactly 64, from where
  // the cap holds.
  c.jobs = std::min(kMaxJobs, c.cores + c.cores / 2);
  c.why = std::to_string(c.cores) + (c.cores == 1 ? " core" : " cores") + " usable (CPU affinity " +
          std::to_string(affinity) + ", cgroup quota " + (quota ? std::to_string(*quota) : std::string("none")) + ")";
  return c;
}

JobsChoice defaultJobs() { return jobsForCores(affinityCores(), cgroupQuotaCores()); }

}  // namespace lumivane::supervise
