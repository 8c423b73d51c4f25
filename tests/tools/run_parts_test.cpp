// The batch runner's own pure parts: splitting a batch into shards, and the
// number of orders run at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "lumivane/supervise/default_jobs.hpp"
#include "shard.hpp"

namespace {

using namespace lumivane::runcmd;
using namespace lumivane::supervise;
using ::testing::HasSubstr;

// Checks the arithmetic behind a batch without starting the tool, mostly through tables of inputs
// and expected values. Shard texts go through parseShard, and shardOrders then splits generated
// names such as o0 and o1, whose numbers show which position each came from. For the number of
// parallel orders, a CPU quota text goes through quotaCores and its result, with the affinity
// count, into jobsForCores. The one call that depends on the machine, defaultJobs, is held to
// loose bounds.
std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("o" + std::to_string(i));
  return out;
}

TEST(Shard, ParsesIndexFromZeroAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool ok;
    std::size_t index, count;
  };
  // The index must be below the count, so 2/3 is the last valid shard of three. The zeros in
  // refused rows are fillers, as the loop moves on before comparing them.
  const Case cases[] = {
      {"0/1", true, 0, 1},   {"0/3", true, 0, 3},   {"2/3", true, 2, 3},    {"3/3", false, 0, 0}, {"1/0", false, 0, 0},
      {"0/0", false, 0, 0},  {"-1/3", false, 0, 0}, {"1", false, 0, 0},     {"/3", false, 0, 0},  {"1/", false, 0, 0},
      {"1/3x", false, 0, 0}, {" 1/3", false, 0, 0}, {"1/3/5", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = parseShard(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_THAT(s.error().text(), HasSubstr(c.text)) << "the refusal names the value";
      continue;
    }
    EXPECT_EQ(s->index, c.index) << c.text;
    EXPECT_EQ(s->count, c.count) << c.text;
  }
}

TEST(Shard, ShardsTogetherTakeEveryOrderOnceInOrder) {
  // Includes an empty batch and more shards than orders, where some shards must come out empty.
  for (std::size_t orders : {0u, 1u, 2u, 5u, 7u, 12u}) {
    for (std::size_t n : {1u, 2u, 3u, 5u, 8u}) {
      const auto all = numbered(orders);
      std::vector<std::string> seen;
      for (std::size_t i = 0; i < n; ++i) {
        const auto part = shardOrders(all, Shard{i, n});
        // Each shard keeps the batch's order and takes every n-th from i.
        for (std::size_t k = 0; k < part.size(); ++k) EXPECT_EQ(part[k], all[i + k * n]);
        seen.insert(seen.end(), part.begin(), part.end());
      }
      // Shards interleave: five orders in two shards arrive as o0, o2, o4, o1, o3. Sorting both
      // sides as text, where o10 precedes o2, leaves just gaps and repeats to show.
      std::sort(seen.begin(), seen.end());
      auto expected = all;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected) << orders << " orders in " << n << " shards: a gap or an overlap";
    }
  }
  // The two edges of the index.
  EXPECT_EQ(shardOrders(numbered(5), Shard{0, 2}), (std::vector<std::string>{"o0", "o2", "o4"}));
  EXPECT_EQ(shardOrders(numbered(5), Shard{1, 2}), (std::vector<std::string>{"o1", "o3"}));
  EXPECT_TRUE(shardOrders(numbered(2), Shard{2, 3}).empty());
}

TEST(DefaultJobs, AHalfMoreThanTheUsableCoresFromAffinityAndQuota) {
  struct Case {
    std::string cpuMax;
    std::size_t affinity;
    std::size_t cores, jobs;
  };
  // The quota rounds up to whole cores and the smaller of quota and affinity counts: 150000 of
  // 100000 is 1.5, so 2 cores. Jobs are one and a half times that, rounded down, at most 64. A
  // quota that is max, malformed or has a zero period sets no limit.
  const Case cases[] = {
      {"max 100000", 2, 2, 3},      {"", 1, 1, 1},
      {"max 100000", 4, 4, 6},      {"200000 100000", 8, 2, 3},
      {"150000 100000", 8, 2, 3},   {"50000 100000", 4, 1, 1},
      {"800000 100000", 2, 2, 3},   {"100000 0", 2, 2, 3},
      {"x 100000", 2, 2, 3},        {"100000", 2, 2, 3},
      {"max 100000", 200, 200, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpuMax + " on " + std::to_string(c.affinity));
    const JobsChoice choice = jobsForCores(c.affinity, quotaCores(c.cpuMax));
    EXPECT_EQ(choice.cores, c.cores);
    EXPECT_EQ(choice.jobs, c.jobs);
    EXPECT_THAT(choice.why, HasSubstr(std::to_string(c.cores) + (c.cores == 1 ? " core usable" : " cores usable")));
  }
  // This process's own choice is one of them.
  const JobsChoice here = defaultJobs();
  EXPECT_GE(here.jobs, 1u);
  EXPECT_THAT(here.why, HasSubstr("CPU affinity"));
}

}  // namespace
