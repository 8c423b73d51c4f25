#pragma once
// The helper's side: one WebKitGTK view and the commands that drive it. Runs
// on the GTK main loop's thread only; every reply and event leaves through
// `emit`, one JSON line each.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/json_value.hpp"

namespace lumivane::webkitpage {

class PageHelper {
 public:
  // `profileDir`: the private folder the website data, cache and content
  // rules go to. `emit` writes one line (without its line feed).
  PageHelper(std::string profileDir, std::function<void(const std::string&)> emit);
  ~PageHelper();
  PageHelper(const PageHelper&) = delete;
  PageHelper& operator=(const PageHelper&) = delete;

  // One command line; its reply comes through `emit`, now or later.
  void handle(std::string_view line);

  void emitEvent(std::string_view kind, platform::json::Value::Object fields);
  void reply(std::int64_t id, platform::json::Value::Object fields);
  void replyRaw(std::int64_t id, std::string_view member, std::string_view rawJson);
  void replyError(std::int64_t id, std::string_view error);

  // What the GTK signal handlers reach.
  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void loadChanged(WebKitLoadEvent event);
  void loadFailed(const char* uri, const GError* error);
  void webProcessTerminated(WebKitWebProcessTerminationReason reason);
  void scriptMessage(JSCValue* value);
  void refuseNewWindow(WebKitNavigationAction* action);
  void dismissDialog(WebKitScriptDialog* dialog);
  void filterSaved(std::int64_t id, WebKitUserContentFilter* filter, const GError* error);

 private:
  using Object = platform::json::Value::Object;
  void open(std::int64_t id, const Object& args);
  void addScript(std::int64_t id, const Object& args);
  void navigate(std::int64_t id, const Object& args);
  void evaluate(std::int64_t id, const Object& args);
  void screenshot(std::int64_t id);
  void terminate(std::int64_t id);

  std::string profileDir_;
  std::function<void(const std::string&)> emit_;
  std::string origin_;
  // The one navigation the worker asked for and the policy lets through.
  std::string expectedUrl_;
  bool expecting_ = false;

  WebKitWebsiteDataManager* data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitUserContentFilterStore* filters_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace lumivane::webkitpage
