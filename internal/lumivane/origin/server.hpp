#pragma once
// The replay origin: a loopback HTTP/1.1 server that serves the listed
// front-end files (re-checked at every request) and the replay body.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class replayServer {
 public:
  virtual ~replayServer() = default;
  // "http://127.0.0.1:<port>"
  virtual const std::string& origin() const = 0;
  // Requests refused by the handler, and replay requests answered.
  virtual std::int64_t denied() const = 0;
  virtual std::int64_t replays() const = 0;
  // Nothing while every listed file asked for was served.
  virtual std::optional<RefusedFile> firstRefusedFile() const = 0;
  // Stops at once: closes the listener and every connection, then the
  // directory handle. Safe to call twice; the destructor calls it.
  virtual void close() = 0;
};

// With a trace, every answer the origin gives is recorded there.
Result<std::unique_ptr<replayServer>> serveReplay(const platform::Context& ctx, const std::string& frontendDir,
                                                  const Work& work, RunTrace* trace = nullptr);

}  // namespace lumivane
