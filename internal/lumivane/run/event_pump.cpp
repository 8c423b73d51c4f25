/*
 * Handles one browser event at a time, choosing by session first and by method name second. Events
 * without a session matter only when a new target attaches, and those of sessions other than the
 * page's are dropped. For the page, parameters are decoded into the small structs below, and the
 * outcome is a change to the observer, a trace entry, a command sent back to the browser, or
 * several of these. Methods not listed are ignored.
 */
#include "lumivane/run/event_pump.hpp"

#include <string>

#include "lumivane/run/page_guard.hpp"
#include "lumivane/run/trace_events.hpp"

namespace lumivane {

namespace {

struct BindingCall {
  std::string name;
  std::string payload;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &BindingCall::name), json::field("payload", &BindingCall::payload)};
  }
};

struct ExceptionObject {
  std::string description;
  static constexpr auto fields() { return std::tuple{json::field("description", &ExceptionObject::description)}; }
};
struct ExceptionDetails {
  std::string text;
  ExceptionObject exception;
  static constexpr auto fields() {
    return std::tuple{json::field("text", &ExceptionDetails::text),
                      json::field("exception", &ExceptionDetails::exception)};
  }
};
// The nesting follows the protocol's parameters: the thrown object's description lies under
// exceptionDetails.exception, beside the general text.
struct ExceptionThrown {
  ExceptionDetails exceptionDetails;
  static constexpr auto fields() {
    return std::tuple{json::field("exceptionDetails", &ExceptionThrown::exceptionDetails)};
  }
};

struct ConsoleArg {
  json::RawJSON value;
  std::string description;
  static constexpr auto fields() {
    return std::tuple{json::field("value", &ConsoleArg::value), json::field("description", &ConsoleArg::description)};
  }
};
struct ConsoleCall {
  std::string type;
  std::vector<ConsoleArg> args;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &ConsoleCall::type), json::field("args", &ConsoleCall::args)};
  }
};

struct LogEntry {
  std::string level;
  std::string text;
  static constexpr auto fields() {
    return std::tuple{json::field("level", &LogEntry::level), json::field("text", &LogEntry::text)};
  }
};
struct LogAdded {
  LogEntry entry;
  static constexpr auto fields() { return std::tuple{json::field("entry", &LogAdded::entry)}; }
};

struct PausedRequest {
  std::string url;
  std::string method;
  static constexpr auto fields() {
    return std::tuple{json::field("url", &PausedRequest::url), json::field("method", &PausedRequest::method)};
  }
};
struct RequestPaused {
  std::string requestId;
  PausedRequest request;
  static constexpr auto fields() {
    return std::tuple{json::field("requestId", &RequestPaused::requestId),
                      json::field("request", &RequestPaused::request)};
  }
};

// The description wins where there is one; otherwise the value's raw JSON is used, so a logged
// string keeps its quotes. An argument with neither adds nothing but its separating space.
std::string joinConsoleArgs(const std::vector<ConsoleArg>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out.push_back(' ');
    out += args[i].description.empty() ? args[i].value.bytes : args[i].description;
  }
  return out;
}

// The browser holds a paused request until it is answered, so both branches must send a reply
// carrying its requestId. Without one, the page would wait on that request.
void filterRequest(cdp& conn, observer& obs, std::string_view pageSession, std::string_view origin,
                   const RequestPaused& p) {
  const bool allowed = requestAllowed(p.request.url, p.request.method, origin);
  // Traced before the branch, so that allowed and denied requests both appear.
  if (obs.trace != nullptr) traceFilter(*obs.trace, p.request.url, p.request.method, allowed);
  if (allowed) {
    (void)conn.send("Fetch.continueRequest", json::Value::Object{{"requestId", p.requestId}}, pageSession);
    return;
  }
  // Denials are counted here and do not by themselves add a problem to the result.
  obs.result.deniedRequests += 1;
  (void)conn.send("Fetch.failRequest",
                  json::Value::Object{{"errorReason", "BlockedByClient"}, {"requestId", p.requestId}}, pageSession);
}

}  // namespace

void observeCDP(cdp& conn, observer& obs, std::string_view pageSession, std::string_view origin,
                const cdpMessage& event) {
  const std::string& m = event.method;
  if (event.sessionId.empty()) {
    // Browser-level: a target the page opened, waiting to be dealt with.
    if (m == "Target.attachedToTarget") containNewTarget(conn, obs, event);
    return;
  }
  if (event.sessionId != pageSession) return;
  if (m == "Runtime.bindingCalled") {
    BindingCall b;
    if (!readParams(event, b)) return;
    // Payloads sent through a binding of another name are ignored.
    if (b.name == kBindingName) obs.receive(b.payload);
  } else if (m == "Runtime.exceptionThrown") {
    // The decoding result is ignored on purpose of the flow below: an uncaught exception is
    // recorded as a problem even if its details cannot be read.
    ExceptionThrown e;
    (void)readParams(event, e);
    const std::string text = "unhandled: " + e.exceptionDetails.text + " " + e.exceptionDetails.exception.description;
    if (obs.trace != nullptr) traceException(*obs.trace, text, event);
    obs.problem(text);
  } else if (m == "Runtime.consoleAPICalled") {
    ConsoleCall c;
    if (!readParams(event, c)) return;
    // The trace takes every warning, while the result below stops at MaxWarnings: the 129th is
    // traced but not stored.
    if (obs.trace != nullptr && (c.type == "error" || c.type == "assert" || c.type == "warning")) {
      traceConsole(*obs.trace, c.type, joinConsoleArgs(c.args), event);
    }
    // A control whose invocation rejects in the page also arrives here, since controlInvocation
    // passes its message to console.error. Other console types, such as plain logs, leave no mark.
    if (c.type == "error" || c.type == "assert") {
      obs.problem("console: " + joinConsoleArgs(c.args));
    } else if (c.type == "warning" && obs.result.warnings.size() < MaxWarnings) {
      obs.result.warnings.push_back(clipText(joinConsoleArgs(c.args), releaseqa::MaxObservedErrorBytes));
    }
  } else if (m == "Log.entryAdded") {
    LogAdded l;
    (void)readParams(event, l);
    // Entries of any level are traced, but only those of level "error" become problems.
    if (obs.trace != nullptr) traceLogEntry(*obs.trace, event);
    if (l.entry.level == "error") obs.problem("browser: " + l.entry.text);
  } else if (m == "Page.javascriptDialogOpening") {
    // An open JavaScript dialog blocks the page's scripts until it is answered, which would stall
    // the round.
    dismissDialog(conn, obs, pageSession, event);
  } else if (m == "Inspector.targetCrashed") {
    pageCrashed(conn, pageSession);
  } else if (m == "Fetch.requestPaused") {
    RequestPaused p;
    if (!readParams(event, p)) return;
    filterRequest(conn, obs, pageSession, origin, p);
  }
}

}  // namespace lumivane
