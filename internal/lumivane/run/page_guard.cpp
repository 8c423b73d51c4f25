#include "lumivane/run/page_guard.hpp"

#include <string>

#include "lumivane/run/trace_events.hpp"

namespace lumivane {

const Error ErrPageCrashed{"browser page crashed"};

namespace {

using Obj = json::Value::Object;
using Arr = json::Value::Array;

struct TargetInfo {
  std::string targetId;
  std::string type;
  static constexpr auto fields() {
    return std::tuple{json::field("targetId", &TargetInfo::targetId), json::field("type", &TargetInfo::type)};
  }
};
struct AttachedToTarget {
  std::string sessionId;
  TargetInfo targetInfo;
  bool waitingForDebugger = false;
  static constexpr auto fields() {
    return std::tuple{json::field("sessionId", &AttachedToTarget::sessionId),
                      json::field("targetInfo", &AttachedToTarget::targetInfo),
                      json::field("waitingForDebugger", &AttachedToTarget::waitingForDebugger)};
  }
};

struct DialogOpening {
  std::string type;
  static constexpr auto fields() { return std::tuple{json::field("type", &DialogOpening::type)}; }
};

}  // namespace

Result<void> guardPage(const platform::Context& ctx, cdp& conn, std::string_view pageSession) {
  // Targets that already exist (the run's page, the browser's own) attach
  // without waiting; every later one waits until it is let go.
  LV_TRY(conn.callRaw(ctx, "Target.setAutoAttach",
                      Obj{{"autoAttach", true}, {"flatten", true}, {"waitForDebuggerOnStart", true}}, "", nullptr));
  return conn.callRaw(ctx, "Inspector.enable", nullptr, pageSession, nullptr);
}

void containNewTarget(cdp& conn, observer& obs, const cdpMessage& event) {
  AttachedToTarget a;
  if (!readParams(event, a) || !a.waitingForDebugger || a.sessionId.empty()) return;
  if (a.targetInfo.type != "page") {
    // The browser's own views and the like: nothing the page can use, and
    // workers are refused by the origin's policy before they start.
    (void)conn.send("Runtime.runIfWaitingForDebugger", nullptr, a.sessionId);
    (void)conn.send("Target.detachFromTarget", Obj{{"sessionId", a.sessionId}}, "");
    return;
  }
  // A page opened from ours may share its renderer, which then waits with
  // it: the new page must be let go for ours to go on, so first it is made
  // unable to run script or to fetch, and then closed.
  (void)conn.send("Emulation.setScriptExecutionDisabled", Obj{{"value", true}}, a.sessionId);
  (void)conn.send("Fetch.enable", Obj{{"patterns", Arr{Obj{{"requestStage", "Request"}, {"urlPattern", "*"}}}}},
                  a.sessionId);
  (void)conn.send("Runtime.runIfWaitingForDebugger", nullptr, a.sessionId);
  (void)conn.send("Target.closeTarget", Obj{{"targetId", a.targetInfo.targetId}}, "");
  obs.result.deniedRequests += 1;
  if (obs.trace != nullptr) traceClosedTarget(*obs.trace, event);
}

void dismissDialog(cdp& conn, observer& obs, std::string_view pageSession, const cdpMessage& event) {
  DialogOpening d;
  (void)readParams(event, d);
  (void)conn.send("Page.handleJavaScriptDialog", Obj{{"accept", false}}, pageSession);
  if (obs.trace != nullptr) traceDialog(*obs.trace, event);
  obs.problem(std::string(kDialogProblem) + d.type);
}

void pageCrashed(cdp& conn, std::string_view pageSession) {
  conn.abandonSession(std::string(pageSession), ErrPageCrashed);
}

}  // namespace lumivane
