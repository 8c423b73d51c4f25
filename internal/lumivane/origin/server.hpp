#pragma once
// The replay origin: a loopback HTTP/1.1 server that serves the listed
// front-end files (re-checked at every request) and the replay body.
#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

class replayServer {
 public:
  virtual ~replayServer() = default;
  // "http://127.0.0.1:<port>"
  virtual const std::string& origin() const = 0;
  // Requests refused by the handler, and replay requests answered.
  virtual std::int64_t denied() const = 0;
  virtual std::int64_t replays() const = 0;
  // Stops at once: closes the listener and every connection, then the
  // directory handle. Safe to call twice; the destructor calls it.
  virtual void close() = 0;
};

// With a trace, every answer the origin gives is recorded there.
Result<std::unique_ptr<replayServer>> serveReplay(const platform::Context& ctx, const std::string& frontendDir,
                                                  const Work& work, RunTrace* trace = nullptr);

}  // namespace lumivane
