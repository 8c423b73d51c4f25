#pragma once
// A report page opened from its file in the real browser at a chosen
// viewport, once every image on it has decoded, and values read from its
// layout, keys pressed on it: how the tests see a page as a reviewer's
// browser lays it out and a reviewer works it.
#include <chrono>
#include <memory>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "platform/json_value.hpp"

namespace reportpage {

// One tab of the real browser at a screen's size, on pages of the report.
class Tab {
 public:
  Tab(int width, int height) : ctx_(platform::Context::background().withTimeout(std::chrono::seconds(90))) {
    auto profile = lumivane::ProfileDir::create();
    if (!profile) return;
    profile_ = std::move(*profile);
    // No proxy listens there: the pages need no network.
    auto browser = lumivane::openCDP(ctx_, "/usr/bin/chromium", profile_.path(), "http://127.0.0.1:9");
    if (!browser) return;
    conn_ = std::move(*browser);
    lumivane::replies::CreatedTarget target;
    lumivane::replies::AttachedTarget attached;
    ok_ =
        conn_->call(ctx_, "Target.createTarget", platform::json::Value::Object{{"url", "about:blank"}}, "", &target) &&
        conn_->call(ctx_, "Target.attachToTarget",
                    platform::json::Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "", &attached) &&
        conn_->callRaw(ctx_, "Emulation.setDeviceMetricsOverride",
                       platform::json::Value::Object{
                           {"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 600}},
                       attached.sessionId, nullptr);
    session_ = attached.sessionId;
  }
  ~Tab() {
    if (conn_) conn_->close();
  }
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  bool ok() const { return ok_; }

  // Opens `url` and waits until the page has loaded and every image on it
  // has decoded (the frames are lazy images below the first screen).
  bool open(const std::string& url) {
    if (!ok_ ||
        !conn_->callRaw(ctx_, "Page.navigate", platform::json::Value::Object{{"url", url}}, session_, nullptr)) {
      return false;
    }
    const std::string path = url.substr(std::string("file://").size(), url.find('#') - 7);
    return waitFor("document.readyState==='complete'&&location.pathname===" + quoted(path) +
                   "&&[...document.images].every(i=>{i.loading='eager';return i.complete&&i.naturalWidth>0})");
  }

  // Until `condition` holds in the page, or the tab's deadline.
  bool waitFor(const std::string& condition) {
    for (int i = 0; i < 400; ++i) {
      std::string out;
      (void)conn_->evaluate(ctx_, session_, "String(" + condition + ")", &out);
      if (out == "true") return true;
      if (!conn_->pause(ctx_, std::chrono::milliseconds(50))) return false;
    }
    return false;
  }

  // `expression`'s value as JSON text, and parsed.
  std::string json(const std::string& expression) {
    std::string out;
    (void)conn_->evaluate(ctx_, session_, "JSON.stringify(" + expression + ")", &out);
    return out;
  }
  platform::json::Value eval(const std::string& expression) {
    auto v = platform::json::parseValueTree(json(expression));
    return v ? std::move(*v) : platform::json::Value();
  }
  std::string text(const std::string& expression) {
    std::string out;
    (void)conn_->evaluate(ctx_, session_, "String(" + expression + ")", &out);
    return out;
  }

  // A key as the keyboard gives it: down with its text, then up.
  bool press(const std::string& key, int keyCode, const std::string& code) {
    const bool printable = key.size() == 1;
    platform::json::Value::Object down{{"type", printable ? "keyDown" : "rawKeyDown"},
                                       {"key", key},
                                       {"code", code},
                                       {"windowsVirtualKeyCode", keyCode}};
    if (printable) down.emplace("text", key);
    return conn_->callRaw(ctx_, "Input.dispatchKeyEvent", down, session_, nullptr) &&
           conn_->callRaw(ctx_, "Input.dispatchKeyEvent",
                          platform::json::Value::Object{
                              {"type", "keyUp"}, {"key", key}, {"code", code}, {"windowsVirtualKeyCode", keyCode}},
                          session_, nullptr);
  }
  bool type(const std::string& text) {
    return conn_->callRaw(ctx_, "Input.insertText", platform::json::Value::Object{{"text", text}}, session_, nullptr)
        .has_value();
  }

 private:
  static std::string quoted(const std::string& s) { return platform::json::writeValueTree(platform::json::Value(s)); }

  platform::Context ctx_;
  lumivane::ProfileDir profile_;
  std::unique_ptr<lumivane::cdp> conn_;
  std::string session_;
  bool ok_ = false;
};

// `expression`'s value as JSON text on the page at `path`; "" when the
// page did not open or its images did not load within the deadline.
inline std::string evaluateOnPage(const std::string& path, const std::string& expression, int width = 1280,
                                  int height = 900) {
  Tab tab(width, height);
  if (!tab.open("file://" + path)) return "";
  return tab.json(expression);
}

}  // namespace reportpage
