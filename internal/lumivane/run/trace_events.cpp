/*
 * Turns browser events and filter decisions into trace records. The event functions parse an
 * event's parameters into one of the local structs, whose fields() ties JSON names to members,
 * flatten that into a TraceNote or TraceRequest and hand it to the trace, which stamps the time
 * and does the locking. The result of readParams is discarded, so an event whose parameters cannot
 * be read still leaves a record, built from whatever the struct then holds.
 */
#include "lumivane/run/trace_events.hpp"

#include <string>
#include <vector>

namespace lumivane {

namespace {

// The browser counts lines from 0; people count them from 1, and 0 stays
// "unknown" in the trace.
std::int64_t humanLine(std::int64_t line) { return line >= 0 ? line + 1 : 0; }

struct CallFrame {
  std::string url;
  std::int64_t lineNumber = -1;
  static constexpr auto fields() {
    return std::tuple{json::field("url", &CallFrame::url), json::field("lineNumber", &CallFrame::lineNumber)};
  }
};
struct StackTrace {
  std::vector<CallFrame> callFrames;
  static constexpr auto fields() { return std::tuple{json::field("callFrames", &StackTrace::callFrames)}; }
};
// Reads just the stack from the console event; the type and the joined text come from the caller.
struct ConsolePlace {
  StackTrace stackTrace;
  static constexpr auto fields() { return std::tuple{json::field("stackTrace", &ConsolePlace::stackTrace)}; }
};

// The exception's own place plus its stack, which traceException falls back on when the url is
// empty.
struct ExceptionPlace {
  std::string url;
  std::int64_t lineNumber = -1;
  StackTrace stackTrace;
  static constexpr auto fields() {
    return std::tuple{json::field("url", &ExceptionPlace::url), json::field("lineNumber", &ExceptionPlace::lineNumber),
                      json::field("stackTrace", &ExceptionPlace::stackTrace)};
  }
};
struct ExceptionEvent {
  ExceptionPlace exceptionDetails;
  static constexpr auto fields() {
    return std::tuple{json::field("exceptionDetails", &ExceptionEvent::exceptionDetails)};
  }
};

struct LogItem {
  std::string source;
  std::string level;
  std::string text;
  std::string url;
  std::int64_t lineNumber = -1;
  static constexpr auto fields() {
    return std::tuple{json::field("source", &LogItem::source), json::field("level", &LogItem::level),
                      json::field("text", &LogItem::text), json::field("url", &LogItem::url),
                      json::field("lineNumber", &LogItem::lineNumber)};
  }
};
struct LogEvent {
  LogItem entry;
  static constexpr auto fields() { return std::tuple{json::field("entry", &LogEvent::entry)}; }
};

struct DialogEvent {
  std::string type;
  std::string message;
  std::string url;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &DialogEvent::type), json::field("message", &DialogEvent::message),
                      json::field("url", &DialogEvent::url)};
  }
};

struct TargetEvent {
  struct Info {
    std::string type;
    std::string url;
    static constexpr auto fields() {
      return std::tuple{json::field("type", &Info::type), json::field("url", &Info::url)};
    }
  };
  Info targetInfo;
  static constexpr auto fields() { return std::tuple{json::field("targetInfo", &TargetEvent::targetInfo)}; }
};

}  // namespace

void traceConsole(RunTrace& trace, std::string_view type, std::string_view text, const cdpMessage& event) {
  ConsolePlace p;
  (void)readParams(event, p);
  // Errors and asserts share the kind "console error"; a warning is the one type told apart.
  TraceNote n{.kind = type == "warning" ? "console warning" : "console error", .text = std::string(text)};
  if (!p.stackTrace.callFrames.empty()) {
    n.url = p.stackTrace.callFrames.front().url;
    n.line = humanLine(p.stackTrace.callFrames.front().lineNumber);
  }
  trace.note(std::move(n));
}

void traceException(RunTrace& trace, std::string_view text, const cdpMessage& event) {
  ExceptionEvent e;
  (void)readParams(event, e);
  const auto& d = e.exceptionDetails;
  TraceNote n{.kind = "exception", .text = std::string(text), .url = d.url, .line = humanLine(d.lineNumber)};
  if (n.url.empty() && !d.stackTrace.callFrames.empty()) {
    n.url = d.stackTrace.callFrames.front().url;
    n.line = humanLine(d.stackTrace.callFrames.front().lineNumber);
  }
  trace.note(std::move(n));
}

void traceLogEntry(RunTrace& trace, const cdpMessage& event) {
  LogEvent l;
  (void)readParams(event, l);
  const auto& e = l.entry;
  // Level "error" and text "x" give "error: x"; an empty level adds no prefix, which avoids a text
  // starting with ": ".
  trace.note(TraceNote{.kind = e.source == "violation" ? "policy violation" : "browser log",
                       .text = e.level.empty() ? e.text : e.level + ": " + e.text,
                       .url = e.url,
                       .line = humanLine(e.lineNumber)});
}

void traceDialog(RunTrace& trace, const cdpMessage& event) {
  DialogEvent d;
  (void)readParams(event, d);
  // An alert saying Hi is noted as "alert: Hi". The line stays 0, since none is read from this
  // event.
  trace.note(TraceNote{.kind = "dialog", .text = d.type + ": " + d.message, .url = d.url});
}

void traceClosedTarget(RunTrace& trace, const cdpMessage& event) {
  TargetEvent t;
  (void)readParams(event, t);
  // A closed target leaves two records: this note, which keeps the target's type, and a refused
  // request, so that its url also shows among the filter's decisions.
  trace.note(TraceNote{.kind = "closed target", .text = t.targetInfo.type, .url = t.targetInfo.url});
  trace.request(TraceRequest{
      .by = "filter", .url = t.targetInfo.url, .method = "GET", .decision = "refused", .reason = "target closed"});
}

void traceFilter(RunTrace& trace, std::string_view url, std::string_view method, bool allowed) {
  // The method is tested before the origin, as in requestAllowed, so a refused POST to another
  // host reads "method refused". A refused GET reads "other origin" even when its URL could not be
  // read or has no host.
  trace.request(TraceRequest{.by = "filter",
                             .url = std::string(url),
                             .method = std::string(method),
                             .decision = allowed ? "allowed" : "refused",
                             .reason = allowed           ? "allowed"
                                       : method != "GET" ? "method refused"
                                                         : "other origin"});
}

}  // namespace lumivane
