// Every index is taken exactly once, whatever the number of threads against
// the amount of work, and all of them are done on return.
#include "lumivane/gather/parallel_each.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParallelEach, TakesEveryIndexOnce) {
  struct Case {
    std::size_t count, threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 1}, Case{7, 3}, Case{200, 8}, Case{5, 0}}) {
    SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads));
    std::vector<int> taken(c.count, 0);
    lumivane::gather::parallelEach(c.count, c.threads, [&](std::size_t i) { ++taken[i]; });
    EXPECT_EQ(taken, std::vector<int>(c.count, 1));
  }
}

}  // namespace
