#pragma once
// The replay origin: a loopback HTTP/1.1 server that serves the listed
// front-end files (re-checked at every request) and the replay body.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

// The first listed file the origin could not serve as the manifest lists it.
struct RefusedFile {
  std::string path;         // as listed, "js/game.js"
  std::string_view reason;  // "size changed", "digest changed" or "not readable"
  // The entry page or a script: without it the page's code, and with it
  // the game's adapter, cannot come.
  bool essential = false;
};

// What the origin is to the browser: the server it loads the game from
// (requests filtered by the browser first), or also its only proxy, for a
// browser that cannot filter its own requests.
enum class OriginMode { Origin, Proxy };

// The origin's counted refusals in the shape of a run trace's request
// records (by "origin", decision "refused"), in the order answered; their
// times are left to whoever records them.
inline constexpr std::size_t kDeniedKept = 256;
struct DeniedRequests {
  std::vector<TraceRequest> kept;  // the first kDeniedKept
  std::int64_t leftOff = 0;        // counted refusals after those
};

class replayServer {
 public:
  virtual ~replayServer() = default;
  // "http://127.0.0.1:<port>"
  virtual const std::string& origin() const = 0;
  // Requests refused by the handler, and replay requests answered.
  virtual std::int64_t denied() const = 0;
  virtual std::int64_t replays() const = 0;
  // The requests counted in denied(), as far as they are kept.
  virtual DeniedRequests deniedRequests() const = 0;
  // Nothing while every listed file asked for was served.
  virtual std::optional<RefusedFile> firstRefusedFile() const = 0;
  // Stops at once: closes the listener and every connection, then the
  // directory handle. Safe to call twice; the destructor calls it.
  virtual void close() = 0;
};

// With a trace, every answer the origin gives is recorded there.
Result<std::unique_ptr<replayServer>> serveReplay(const platform::Context& ctx, const std::string& frontendDir,
                                                  const Work& work, RunTrace* trace = nullptr,
                                                  OriginMode mode = OriginMode::Origin);

}  // namespace lumivane
