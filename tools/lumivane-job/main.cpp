// The worker wrapped for job engines that collect files: see job.hpp.
#include <cstdio>
#include <string>
#include <vector>

#include "job.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lumivane::job::runJob(lumivane::job::kContainerJobPaths, args, stdout, stderr);
}
