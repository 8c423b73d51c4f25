// The origin under a short burst of load: 200 concurrent keep-alive clients
// for about three seconds, mixing files, ranges, replays and requests it
// must refuse. Every answer is checked, the origin's counters must equal
// the refusals and replays that were sent, and once it is closed it must
// hold no descriptor. (bench/origin_load.sh runs the same for 30 seconds.)
#include <gtest/gtest.h>

#include <cstdio>

#include "origin_load/load_driver.hpp"
#include "origin_load/origin_fixture.hpp"
#include "support/http_client.hpp"

namespace originload {
namespace {

TEST(OriginLoad, TwoHundredConnectionsForThreeSeconds) {
  const std::size_t before = openDescriptors();
  {
    OriginFixture origin;
    ASSERT_TRUE(origin.start());
    LoadOptions options;
    options.connections = 200;
    options.duration = std::chrono::milliseconds(3000);
    const LoadStats s = runLoad(origin, options);
    std::printf("[load] %lld requests in %lld ms over %lld connections, p50 %.2f ms, p99 %.2f ms\n",
                static_cast<long long>(s.requests), static_cast<long long>(s.took.count()),
                static_cast<long long>(s.connectionsOpened), quantileMs(s.latenciesMs, 0.5),
                quantileMs(s.latenciesMs, 0.99));

    EXPECT_EQ(s.transportErrors, 0);
    EXPECT_TRUE(s.wrongAnswers.empty()) << ::testing::PrintToString(s.wrongAnswers);
    EXPECT_GT(s.requests, 0);
    EXPECT_GT(s.countedRefusals, 0);
    EXPECT_GT(s.malformed, 0);
    EXPECT_EQ(origin.server().denied(), s.countedRefusals);
    EXPECT_EQ(origin.server().replays(), s.replays);

    // The origin still answers afterwards.
    auto after = origintest::fetch(origin.port(), origintest::get("/app.js", origin.host()));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200u);
    origin.stop();
  }
  // Origin, clients and the front-end's temporary directory are all gone.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace originload
