#pragma once
// Many concurrent keep-alive clients against a running origin for a fixed
// time, each sending a deterministic mix of file requests, byte ranges,
// replay requests and requests the origin must refuse, and checking every
// answer. Everything stays on the loopback interface.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "origin_load/origin_fixture.hpp"

namespace originload {

struct LoadOptions {
  int connections = 200;
  std::chrono::milliseconds duration{3000};
  int requestsPerConnection = 20;  // then the client reconnects
};

struct LoadStats {
  std::int64_t requests = 0;         // answered as expected
  std::int64_t countedRefusals = 0;  // sent, refused by the handler (must equal `denied`)
  std::int64_t replays = 0;          // replay requests sent (must equal `replays`)
  std::int64_t malformed = 0;        // refused before the handler (not counted)
  std::int64_t connectionsOpened = 0;
  std::int64_t transportErrors = 0;       // a request sent whose answer never came
  std::vector<std::string> wrongAnswers;  // at most a few, for the report
  std::vector<double> latenciesMs;        // one per answered request
  std::chrono::milliseconds took{0};
};

LoadStats runLoad(OriginFixture& origin, const LoadOptions& options);

// The q-quantile (0..1) of the latencies; 0 when there are none.
double quantileMs(std::vector<double> latencies, double q);

}  // namespace originload
