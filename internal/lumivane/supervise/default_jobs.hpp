#pragma once
// How many orders a batch runs at once when it is not told, and how many
// cores a tool that works in threads may use: from the cores this process
// may use, which in a container or a CI runner is often fewer than
// the machine has (a CPU affinity mask, a cgroup CPU quota).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::supervise {

struct JobsChoice {
  std::size_t jobs = 1;
  std::size_t cores = 1;
  std::string why;  // "2 cores usable (CPU affinity 2, cgroup quota none)"
};

// A cgroup v2 cpu.max ("QUOTA PERIOD" or "max PERIOD") as cores, rounded
// up; nothing when there is no quota or the text is not one.
std::optional<std::size_t> quotaCores(std::string_view cpuMax);

// An order spends part of its time waiting on the browser's start and its
// page load, so a batch runs a half more orders than cores: measured on 2
// cores, 3 at once gave 17.7 orders a minute against 16.0 at 2 and 15.3 at 4,
// with no verdict changed.
JobsChoice jobsForCores(std::size_t affinityCores, std::optional<std::size_t> quota);

// The choice for this process: sched_getaffinity and the cpu.max of its
// cgroup and of every cgroup above it.
JobsChoice defaultJobs();

}  // namespace lumivane::supervise
