/*
 * Puts an origin under load from several threads and checks the answers while measuring them. Each
 * client thread walks a fixed mix of good, refused and malformed requests, opening a new
 * connection whenever the old one has ended, and compares every answer with what expectation()
 * foretells. Results gather in a thread's own LoadStats and are merged under a lock once, when the
 * thread finishes. runLoad starts the threads, joins them and only then reads the total;
 * quantileMs picks a latency out of the result.
 */
#include "origin_load/load_driver.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "support/http_client.hpp"

namespace originload {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReceiveLimit = std::chrono::seconds(20);
// Bounds the examples held by one client and again those in the merged total, so a badly failing
// run does not fill memory with them.
constexpr std::size_t kWrongAnswersKept = 8;

enum class Kind {
  file,            // a listed file
  entryQuery,      // the entry page with the run's query
  range,           // one byte range
  ranges,          // two byte ranges (multipart)
  unsatisfiable,   // a range past the end: 416, not a refusal
  replay,          // the replay path
  post,            // 403, counted
  wrongHost,       // 403, counted
  unlisted,        // 404, counted
  queryElsewhere,  // 403, counted
  head,            // 403, counted, no body
  malformed,       // 400 before the handler, not counted; the connection ends
};
// Seventeen entries, walked in a circle. The kinds that end their connection are spread among the
// others, so that connections also get to carry several requests.
constexpr Kind kMix[] = {Kind::file,  Kind::range,    Kind::replay, Kind::post,           Kind::entryQuery,
                         Kind::file,  Kind::unlisted, Kind::ranges, Kind::wrongHost,      Kind::replay,
                         Kind::range, Kind::head,     Kind::file,   Kind::queryElsewhere, Kind::unsatisfiable,
                         Kind::file,  Kind::malformed};

// Filled by position in expectation(), so the order of the members matters there.
struct Expected {
  std::string request;
  unsigned status;
  std::optional<std::string> body;  // checked when set
  bool counted = false;
  bool replay = false;
  bool headOnly = false;
  bool ends = false;  // the origin closes the connection after answering (every 403 does)
};

Expected expectation(Kind kind, const OriginFixture& o) {
  const std::string& h = o.host();
  using origintest::get;
  switch (kind) {
    case Kind::file: return {get(std::string("/") + kScript, h), 200, std::string("console.log('load');")};
    case Kind::entryQuery:
      return {get(std::string("/") + kEntry + "?replay=true&amount=1000000", h), 200, std::nullopt};
    case Kind::range:
      // Both ends of a byte range are inclusive: 100 to 1123 is 1024 bytes, the same slice that
      // substr takes from the binary.
      return {get(std::string("/") + kBinary, h, "Range: bytes=100-1123\r\n"), 206, o.binary().substr(100, 1024)};
    case Kind::ranges: return {get(std::string("/") + kBinary, h, "Range: bytes=0-9,5000-5009\r\n"), 206, std::nullopt};
    case Kind::unsatisfiable:
      return {get(std::string("/") + kBinary, h, "Range: bytes=900000-\r\n"), 416, std::nullopt};
    case Kind::replay: return {get(kReplayPath, h), 200, o.payload(), false, true};
    // A refused request ends its connection: its body, if any, is never read.
    case Kind::post:
      // The four bytes of "body" match the Content-Length, so the request is well formed and it is
      // the method that gets refused.
      return {"POST /" + std::string(kScript) + " HTTP/1.1\r\nHost: " + h + "\r\nContent-Length: 4\r\n\r\nbody",
              403,
              std::string("request denied\n"),
              true,
              false,
              false,
              true};
    case Kind::wrongHost:
      // Right port, but another host name than the origin's own.
      return {get(std::string("/") + kScript, "localhost:" + std::to_string(o.port())),
              403,
              std::string("request denied\n"),
              true,
              false,
              false,
              true};
    case Kind::unlisted: return {get("/not-listed.js", h), 404, std::string("resource unavailable\n"), true};
    case Kind::queryElsewhere:
      return {
          get(std::string("/") + kScript + "?x=1", h), 403, std::string("request denied\n"), true, false, false, true};
    case Kind::head:
      // An answer to HEAD has no body even if its headers announce a length, so headOnly tells the
      // reader not to wait for one.
      return {"HEAD /" + std::string(kScript) + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n",
              403,
              std::nullopt,
              true,
              false,
              true,
              true};
    case Kind::malformed:
      // "Bad Header" has no colon, which makes it an invalid header line.
      return {"GET /" + std::string(kScript) + " HTTP/1.1\r\nHost: " + h + "\r\nBad Header\r\n\r\n",
              400,
              std::nullopt,
              false,
              false,
              false,
              true};
  }
  return {};
}

struct Shared {
  std::mutex mu;
  LoadStats total;

  // Moves the wrong answers out of part, so the caller should not use them afterwards.
  void merge(LoadStats& part) {
    std::lock_guard lock(mu);
    total.requests += part.requests;
    total.countedRefusals += part.countedRefusals;
    total.replays += part.replays;
    total.malformed += part.malformed;
    total.connectionsOpened += part.connectionsOpened;
    total.transportErrors += part.transportErrors;
    for (auto& w : part.wrongAnswers) {
      if (total.wrongAnswers.size() < kWrongAnswersKept) total.wrongAnswers.push_back(std::move(w));
    }
    total.latenciesMs.insert(total.latenciesMs.end(), part.latenciesMs.begin(), part.latenciesMs.end());
  }
};

void client(OriginFixture& origin, const LoadOptions& options, Clock::time_point end, std::size_t seed,
            Shared& shared) {
  LoadStats s;
  // Lives outside the connection loop: a new connection goes on with the mix where the last one
  // stopped. Otherwise short connections would repeat the first few kinds and miss the rest.
  std::size_t turn = seed;
  while (Clock::now() < end) {
    origintest::Client c(origin.port(), std::chrono::duration_cast<std::chrono::seconds>(kReceiveLimit));
    ++s.connectionsOpened;
    // The deadline is checked between requests, not during one, so a client can run past it by the
    // time its last answer takes.
    for (int i = 0; i < options.requestsPerConnection && Clock::now() < end; ++i) {
      const Kind kind = kMix[turn++ % std::size(kMix)];
      Expected want = expectation(kind, origin);
      const auto sentAt = Clock::now();
      if (!c.send(want.request)) {
        // Nothing reached the origin, or only part: if this was a counted
        // refusal the totals can no longer be compared.
        ++s.transportErrors;
        // Gives up this connection; the outer loop opens another if time is left, and the mix has
        // already moved on.
        break;
      }
      auto got = c.read(want.headOnly);
      if (!got) {
        ++s.transportErrors;
        break;
      }
      s.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
      // Counted for any answer that arrives, right or wrong, because the request itself is one the
      // origin should have counted.
      if (want.counted) ++s.countedRefusals;
      if (want.replay) ++s.replays;
      if (kind == Kind::malformed) ++s.malformed;
      const bool statusOk = got->result_int() == want.status;
      const bool bodyOk = !want.body || got->body() == *want.body;
      if (statusOk && bodyOk) {
        // Counts right answers only; a wrong one shows up in wrongAnswers instead, while its
        // latency is kept either way.
        ++s.requests;
      } else if (s.wrongAnswers.size() < kWrongAnswersKept) {
        // Keeps the request line alone, up to the first carriage return, followed by the status
        // received.
        s.wrongAnswers.push_back(want.request.substr(0, want.request.find('\r')) + " -> " +
                                 std::to_string(got->result_int()));
      }
      // The origin has closed its side, so another send here would be booked as a transport error.
      if (want.ends) break;
    }
  }
  shared.merge(s);
}

}  // namespace

LoadStats runLoad(OriginFixture& origin, const LoadOptions& options) {
  Shared shared;
  const auto start = Clock::now();
  const auto end = start + options.duration;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(options.connections));
  for (int i = 0; i < options.connections; ++i) {
    // std::thread copies its arguments, hence the reference wrappers; the locals behind them
    // outlive the threads because of the join below. Starting points 7 apart in a mix of 17 differ
    // for the first 17 clients: 0, 7, 14, then 21 % 17 = 4.
    threads.emplace_back(client, std::ref(origin), std::cref(options), end, static_cast<std::size_t>(i) * 7,
                         std::ref(shared));
  }
  for (auto& t : threads) t.join();
  shared.total.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // A member is not moved implicitly on return, so without std::move the whole latency list would
  // be copied.
  return std::move(shared.total);
}

// Takes its list by value because nth_element reorders it. Expects q from 0 to 1; an empty list
// gives 0.
double quantileMs(std::vector<double> latencies, double q) {
  if (latencies.empty()) return 0;
  // Rounds down to a real sample without interpolating: with 10 latencies and q = 0.95, 8.55
  // becomes index 8, the ninth smallest.
  const auto k = static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1));
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(k), latencies.end());
  return latencies[k];
}

}  // namespace originload
