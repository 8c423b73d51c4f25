// The worker: one work order in, one result out. All logic lives in
// runWorker so that it can be tested with other paths than the fixed ones.
#include <cstdio>

#include "lumivane/run/worker_main.hpp"

int main(int argc, char** argv) {
  return lumivane::runWorker(argc, argv, lumivane::kContainerPaths, stdout, stderr, /*watchSignals=*/true);
}
