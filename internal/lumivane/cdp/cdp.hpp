#pragma once
// The DevTools connection to one browser process over two pipes: the browser
// reads NUL-terminated JSON commands on its descriptor 3 and writes replies
// and events on its descriptor 4.
//
// Threads: the caller's thread (every send/call/evaluate/close, and every
// delivery of events to `events`), a reader thread that cuts the event pipe
// into messages and queues them (room for 256), and an exit watcher that
// reaps the browser and signals `stopped`.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

namespace json = platform::json;
using platform::Error;
using platform::Result;

// One message from the browser, read leniently.
struct cdpMessage {
  std::int64_t id = 0;
  std::string method;
  std::string sessionId;
  json::RawJSON params;
  json::RawJSON result;
  json::RawJSON error;
  static constexpr auto fields() {
    return std::tuple{json::field("id", &cdpMessage::id),
                      json::field("method", &cdpMessage::method),
                      json::field("sessionId", &cdpMessage::sessionId),
                      json::field("params", &cdpMessage::params),
                      json::field("result", &cdpMessage::result),
                      json::field("error", &cdpMessage::error)};
  }
  bool isEvent() const { return !method.empty(); }
};

// Reads an event's parameters leniently into `out`; false when they do not
// decode (what could be read stays in `out`).
template <class T>
bool readParams(const cdpMessage& event, T& out) {
  std::string_view raw = event.params.bytes.empty() ? std::string_view("null") : std::string_view(event.params.bytes);
  return json::readRecord(raw, out, json::Unknown::Ignore).has_value();
}

inline constexpr std::size_t kMessageQueueSize = 256;
inline constexpr std::size_t kReadBufferStart = 65536;
inline constexpr std::size_t kReadBufferMax = 67108864;

extern const Error ErrDebuggerClosed;    // "browser debugger closed"
extern const Error ErrEvaluationFailed;  // "browser evaluation failed"

// The framing rule of the event pipe: how many bytes to consume and the next
// message, if a whole one is buffered; an error when the input ended inside
// a message. With nothing buffered at the end of input: 0 bytes and no message.
struct CdpSplit {
  std::size_t consumed = 0;
  std::optional<std::string_view> message;
};
Result<CdpSplit> splitCDP(std::string_view buffered, bool atEOF);

class cdp {
 public:
  virtual ~cdp() = default;

  // Receives every event that arrives while a `call` waits (on the caller's thread).
  std::function<void(const cdpMessage&)> events;
  // When set, a `pause` ends early once this is true after delivering an
  // event: the caller has something to do about that event right away.
  std::function<bool()> endPauseWhen;

  // Writes one command without waiting; gives its id (used up even on failure).
  virtual Result<std::int64_t> send(std::string_view method, const json::Value& params, std::string_view sessionId) = 0;
  // Writes one command and waits for its reply; the raw `result` goes to `result` when given.
  virtual Result<void> callRaw(const platform::Context& ctx, std::string_view method, const json::Value& params,
                               std::string_view sessionId, json::RawJSON* result) = 0;
  // Waits for `d` to pass, or for `ctx` to end (then its error), handing every
  // event that arrives meanwhile to `events` as a waiting `call` would: the
  // browser holds the page's requests until the filter answers them, so they
  // must not sit in the queue while the caller only waits for time to pass.
  virtual Result<void> pause(const platform::Context& ctx, platform::Clock::duration d) = 0;
  // Ends the browser (SIGTERM to its group, 1 s grace, SIGKILL), waits a
  // bounded time until nothing it started runs any more (its group, and
  // programs that left the group but carry its environment), joins both
  // threads and releases the pipes. Safe to call twice; the destructor calls it.
  virtual void close() = 0;
  // The browser's process group, for reading what it costs; -1 when there is none.
  virtual pid_t processGroup() const { return -1; }

  // Ends every wait for a reply in `sessionId`, the current one and all later
  // ones, with `why`: a target that has gone (its renderer crashed) will
  // never answer. Called on the caller's thread, from the event handler too.
  void abandonSession(std::string sessionId, Error why) {
    abandoned_.emplace_back(std::move(sessionId), std::move(why));
  }

  // `call` with the reply's result decoded leniently into `dest` (or not read).
  template <class T>
  Result<void> call(const platform::Context& ctx, std::string_view method, const json::Value& params,
                    std::string_view sessionId, T* dest) {
    json::RawJSON raw;
    LV_TRY(callRaw(ctx, method, params, sessionId, &raw));
    if (dest == nullptr) return {};
    return json::readRecord(raw.bytes.empty() ? std::string_view("null") : std::string_view(raw.bytes), *dest,
                            json::Unknown::Ignore);
  }

  // Runtime.evaluate by value; "browser evaluation failed" when it threw.
  // The raw `value` is given back (empty when the reply had none). With
  // `contextId`, in that execution context instead of the page's own.
  Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view sessionId,
                                    std::string_view expression, std::optional<std::int64_t> contextId = {});

  // `evaluate` decoding the value leniently into dest; a null value leaves
  // dest unchanged, a missing value is a decoding error.
  template <class T>
  Result<void> evaluate(const platform::Context& ctx, std::string_view sessionId, std::string_view expression, T* dest,
                        std::optional<std::int64_t> contextId = {}) {
    LV_ASSIGN_OR_RETURN(const auto v, evaluateRaw(ctx, sessionId, expression, contextId));
    if (dest == nullptr) return {};
    if (v.bytes.empty()) return platform::fail(json::ErrFields);
    if (v.bytes == "null") return {};
    return json::readRecord(v.bytes, *dest, json::Unknown::Ignore);
  }

 protected:
  // Why waits in `sessionId` are over, if they are.
  std::optional<Error> abandoned(std::string_view sessionId) const {
    for (const auto& [session, why] : abandoned_) {
      if (session == sessionId) return why;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, Error>> abandoned_;
};

// Starts the browser with the fixed command line and environment and the two
// background threads. The overall context stops the reader when it ends.
// With `proxyOrigin` ("http://127.0.0.1:<port>"), every connection the
// browser opens goes to that origin as its proxy, loopback included, and no
// name is resolved at all: nothing the page or the browser does reaches
// anything else. With `animationsOnMainThread` (the stepped page clock's
// choice) no animation runs on the compositor's own clock, nothing is
// rastered in part and an animated image shows its first frame only: a page
// held still then looks the same, pixel for pixel, in every capture and
// every run.
Result<std::unique_ptr<cdp>> openCDP(const platform::Context& ctx, const std::string& browserPath,
                                     const std::string& profileDir, std::string_view proxyOrigin = {},
                                     bool animationsOnMainThread = false);

}  // namespace lumivane
