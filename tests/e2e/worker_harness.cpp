// The worker's entry point with the container paths given on the command
// line, so tests can run it as a process (signals, exit statuses, output)
// without a container. Everything else is the real worker.
#include <cstdio>

#include "lumivane/run/worker_main.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: worker_harness WORK BROWSER FRONTEND OUTPUT [worker args...]\n");
    return 64;
  }
  lumivane::WorkerPaths paths{argv[1], argv[2], argv[3], argv[4]};
  argv[4] = argv[0];
  return lumivane::runWorker(argc - 4, argv + 4, paths, stdout, stderr, /*watchSignals=*/true);
}
