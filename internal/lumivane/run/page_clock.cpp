#include "lumivane/run/page_clock.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include "lumivane/run/page_clock_script.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

const Error ErrClockLost{"page clock unavailable"};

namespace {

using Obj = json::Value::Object;
using Arr = json::Value::Array;

constexpr std::size_t kSeedDigits = 32;
struct Control {
  std::string_view name;
  std::string_view declaration;
};
constexpr Control kStep{"a step", "function(limit){return this.step(limit)}"};
constexpr Control kFramed{"the frame's acknowledgement", "function(){return this.framed()}"};
constexpr Control kHold{"a hold", "function(){return this.hold()}"};
constexpr Control kSettle{"a settle", "function(){return this.settle()}"};
// Each control does a bounded piece of page work: a step runs a few tasks
// and waits for the browser's frames they need (one after drawing, at most
// 100 ms; nearly always one, at most a few of 1 s each, for the animation
// events they owe the page), a settle about half a second of real idle
// time. Loaded steps took a few hundred milliseconds, but a step also runs
// the game's own timers, and a heavy one (a level built in one task) on a
// starved machine can take seconds: the bound is far above both. A control
// that has not answered in this long has been taken over by the page (a
// busy loop, a built-in it relies on replaced), and the budget would
// otherwise end the drive naming nothing but itself.
constexpr auto kAnswerWithin = std::chrono::seconds(15);
constexpr const char* kAnswerWithinText = "15 s";

constexpr const char* kTimeOutsideStep = "page clock answered a time outside the step: ";
constexpr const char* kTimeNoNumber = "page clock answered a time that is no number: ";
constexpr const char* kStepStoodStill = "page clock answered a step that neither advanced nor said why";
constexpr const char* kNoStepReply = "page clock answered a step with no step reply";
constexpr const char* kControlThrew = "page clock threw in ";
constexpr const char* kNoAnswer = "page clock did not answer ";

// Requests the page is not kept waiting for: media streams as it plays, and
// the others never end while the page lives (they are refused anyway).
bool awaited(std::string_view type) {
  return type != "Media" && type != "WebSocket" && type != "EventSource" && type != "Ping";
}

json::Number number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return json::Number{std::string(buf, r.ptr)};
}

std::string randomHex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  while (out.size() < digits) {
    const unsigned v = device();
    for (int i = 0; i < 8 && out.size() < digits; ++i) out.push_back(kHex[(v >> (i * 4)) & 0xF]);
  }
  return out;
}

void substitute(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

struct ConsoleValue {
  std::string type;
  json::RawJSON value;
  std::string objectId;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &ConsoleValue::type), json::field("value", &ConsoleValue::value),
                      json::field("objectId", &ConsoleValue::objectId)};
  }
};
struct ConsoleCall {
  std::string type;
  std::vector<ConsoleValue> args;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &ConsoleCall::type), json::field("args", &ConsoleCall::args)};
  }
};

struct RequestInfo {
  std::string url;
  static constexpr auto fields() { return std::tuple{json::field("url", &RequestInfo::url)}; }
};
struct RequestSent {
  std::string requestId;
  std::string type;
  RequestInfo request;
  static constexpr auto fields() {
    return std::tuple{json::field("requestId", &RequestSent::requestId), json::field("type", &RequestSent::type),
                      json::field("request", &RequestSent::request)};
  }
};
struct RequestEnded {
  std::string requestId;
  static constexpr auto fields() { return std::tuple{json::field("requestId", &RequestEnded::requestId)}; }
};

struct StepValue {
  json::RawJSON now;
  std::string busy;
  bool stopped = false;
  static constexpr auto fields() {
    return std::tuple{json::field("now", &StepValue::now), json::field("busy", &StepValue::busy),
                      json::field("stopped", &StepValue::stopped)};
  }
};
struct CallResult {
  json::RawJSON value;
  static constexpr auto fields() { return std::tuple{json::field("value", &CallResult::value)}; }
};
struct CallReply {
  CallResult result;
  json::RawJSON exceptionDetails;
  static constexpr auto fields() {
    return std::tuple{json::field("result", &CallReply::result),
                      json::field("exceptionDetails", &CallReply::exceptionDetails)};
  }
};

}  // namespace

PageClock::PageClock(std::string_view seed) : marker_("lumivane-clock-" + randomHex(32)), script_(kPageClockSource) {
  std::string seedDigits(seed.substr(0, kSeedDigits));
  seedDigits.resize(kSeedDigits, '0');
  substitute(script_, "@SEED@", seedDigits);
  substitute(script_, "@MARKER@", marker_);
  substitute(script_, "@FRAME_MS@", number(kClockFrameMs).literal);
}

bool PageClock::watch(const cdpMessage& event, std::string_view pageSession) {
  if (event.sessionId != pageSession) return false;
  const std::string& m = event.method;
  if (m == "Runtime.consoleAPICalled") {
    ConsoleCall c;
    if (!readParams(event, c) || c.type != "debug" || c.args.size() != 2) return false;
    if (c.args[0].value.bytes != "\"" + marker_ + "\"" || c.args[1].objectId.empty()) return false;
    // A new document (the page reloaded itself) brings a clock of its own.
    controls_ = c.args[1].objectId;
    nowMs_ = 0;
    return true;
  }
  if (m == "Network.requestWillBeSent") {
    RequestSent r;
    if (readParams(event, r) && awaited(r.type)) inFlight_[r.requestId] = r.request.url;
  } else if (m == "Network.loadingFinished" || m == "Network.loadingFailed") {
    RequestEnded r;
    if (readParams(event, r)) inFlight_.erase(r.requestId);
  } else if (m == "Network.responseReceived") {
    // The body of a fetch or XMLHttpRequest streams only as the page reads
    // it, which the page's side counts (a body read); a body never read
    // would otherwise keep its request in flight for good.
    RequestSent r;
    if (readParams(event, r) && (r.type == "Fetch" || r.type == "XHR")) inFlight_.erase(r.requestId);
  }
  return false;
}

std::string PageClock::requestInFlight() const { return inFlight_.empty() ? "" : inFlight_.begin()->second; }

Result<json::RawJSON> PageClock::call(const platform::Context& ctx, cdp& conn, std::string_view session,
                                      std::string_view name, std::string_view declaration,
                                      const json::Value& argument) {
  if (controls_.empty()) return platform::fail(ErrClockLost);
  const std::string controls = controls_;
  Arr arguments;
  if (!std::holds_alternative<std::nullptr_t>(argument.v)) arguments.push_back(Obj{{"value", argument}});
  CallReply reply;
  const platform::Context answer = ctx.withTimeout(kAnswerWithin);
  auto called = conn.call(answer, "Runtime.callFunctionOn",
                          Obj{{"objectId", controls},
                              {"functionDeclaration", declaration},
                              {"arguments", std::move(arguments)},
                              {"awaitPromise", true},
                              {"returnByValue", true}},
                          session, &reply);
  if (!called) {
    // The document went away with its clock; the next one hands its own over.
    if (controls_ != controls) return json::RawJSON{};
    if (ctx.done()) return platform::fail(called.error());
    if (answer.done()) {
      return platform::fail(platform::wrapReason(
          ErrClockLost, std::string(kNoAnswer) + std::string(name) + " within " + kAnswerWithinText));
    }
    return platform::fail(platform::wrapReason(ErrClockLost, called.error().text()));
  }
  if (!reply.exceptionDetails.bytes.empty()) {
    return platform::fail(platform::wrapReason(ErrClockLost, std::string(kControlThrew) + std::string(name)));
  }
  return std::move(reply.result.value);
}

Result<PageClock::Step> readStepReply(std::string_view raw, double previousMs, double limitMs) {
  StepValue v;
  if (!json::readRecord(raw, v, json::Unknown::Ignore)) {
    return platform::fail(platform::wrapReason(ErrClockLost, kNoStepReply));
  }
  const std::string& literal = v.now.bytes;
  // Only a JSON number is a time: strtod alone would take "nan" or "inf".
  // An absent time reads as empty, as null does.
  double now = 0;
  const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), now);
  const bool isNumber = !literal.empty() && parsed.ec == std::errc() && parsed.ptr == literal.data() + literal.size();
  if (!isNumber || !std::isfinite(now)) {
    return platform::fail(platform::wrapReason(ErrClockLost, kTimeNoNumber + (literal.empty() ? "null" : literal)));
  }
  // Page time moves forward, never past what the step was allowed.
  if (now < previousMs || now > limitMs) {
    return platform::fail(platform::wrapReason(ErrClockLost, kTimeOutsideStep + number(now).literal));
  }
  // A step moves page time, or says what held it (real-time work) or why it
  // ended early (a message to judge); any other answer would have the
  // driver ask again and again for nothing.
  if (now == previousMs && v.busy.empty() && !v.stopped) {
    return platform::fail(platform::wrapReason(ErrClockLost, kStepStoodStill));
  }
  return PageClock::Step{.nowMs = now, .busy = std::move(v.busy), .stopped = v.stopped};
}

Result<PageClock::Step> PageClock::step(const platform::Context& ctx, cdp& conn, std::string_view session,
                                        double limitMs) {
  LV_ASSIGN_OR_RETURN(const auto raw,
                      call(ctx, conn, session, kStep.name, kStep.declaration, json::Value(number(limitMs))));
  if (raw.bytes.empty()) return Step{.nowMs = nowMs_, .stopped = true};
  LV_ASSIGN_OR_RETURN(Step step, readStepReply(raw.bytes, nowMs_, limitMs));
  nowMs_ = step.nowMs;
  return step;
}

Result<void> PageClock::framed(const platform::Context& ctx, cdp& conn, std::string_view session) {
  LV_TRY(call(ctx, conn, session, kFramed.name, kFramed.declaration, nullptr));
  return {};
}

Result<void> PageClock::hold(const platform::Context& ctx, cdp& conn, std::string_view session) {
  LV_TRY(call(ctx, conn, session, kHold.name, kHold.declaration, nullptr));
  return {};
}

Result<std::string> PageClock::settle(const platform::Context& ctx, cdp& conn, std::string_view session) {
  LV_ASSIGN_OR_RETURN(const auto raw, call(ctx, conn, session, kSettle.name, kSettle.declaration, nullptr));
  if (raw.bytes.empty()) return std::string();  // a new document: nothing to wait for yet
  auto value = json::parseValueTree(raw.bytes);
  const auto* pending = value ? std::get_if<std::string>(&value->v) : nullptr;
  if (pending == nullptr) return platform::fail(ErrClockLost);
  return *pending;
}

}  // namespace lumivane
