#pragma once
// A report page opened from its file in the real browser at a chosen
// viewport, once every image on it has decoded, and a value read from its
// layout: how the tests see a page as a reviewer's browser lays it out.
#include <chrono>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "platform/json_value.hpp"

namespace reportpage {

// `expression`'s value as JSON text; "" when the page did not open or its
// images did not load within the deadline.
inline std::string evaluateOnPage(const std::string& path, const std::string& expression, int width = 1280,
                                  int height = 900) {
  using namespace lumivane;
  namespace json = platform::json;
  auto profile = ProfileDir::create();
  if (!profile) return "";
  const auto ctx = platform::Context::background().withTimeout(std::chrono::seconds(60));
  // No proxy listens there: the page needs no network.
  auto browser = openCDP(ctx, "/usr/bin/chromium", profile->path(), "http://127.0.0.1:9");
  if (!browser) return "";
  cdp& conn = **browser;
  replies::CreatedTarget target;
  replies::AttachedTarget attached;
  std::string out;
  const bool opened =
      conn.call(ctx, "Target.createTarget", json::Value::Object{{"url", "about:blank"}}, "", &target) &&
      conn.call(ctx, "Target.attachToTarget", json::Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "",
                &attached) &&
      conn.callRaw(
          ctx, "Emulation.setDeviceMetricsOverride",
          json::Value::Object{{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
          attached.sessionId, nullptr) &&
      conn.callRaw(ctx, "Page.navigate", json::Value::Object{{"url", "file://" + path}}, attached.sessionId, nullptr);
  // The frames are lazy images below the first screen: each one counts as
  // loaded once it has decoded.
  for (int i = 0; opened && i < 200 && out != "true"; ++i) {
    (void)conn.evaluate(ctx, attached.sessionId,
                        "String(document.readyState==='complete'&&[...document.querySelectorAll('img')]"
                        ".every(i=>{i.loading='eager';return i.complete&&i.naturalWidth>0}))",
                        &out);
    if (out != "true" && !conn.pause(ctx, std::chrono::milliseconds(50))) break;
  }
  if (out == "true") (void)conn.evaluate(ctx, attached.sessionId, "JSON.stringify(" + expression + ")", &out);
  conn.close();
  return out;
}

}  // namespace reportpage
