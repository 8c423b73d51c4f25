/*
 * Asks the browser for a viewport PNG over CDP and returns the decoded bytes, bounded in size.
 */
#include "lumivane/run/page_capture.hpp"

#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/work/types.hpp"
#include "platform/hash.hpp"

namespace lumivane {

Result<std::string> capturePNG(const platform::Context& ctx, cdp& conn, std::string_view session, bool fast) {
  replies::Screenshot shot;
  json::Value::Object params{{"format", "png"}, {"captureBeyondViewport", false}};
  // Sent only when asked for, so other captures keep the browser's default encoding.
  if (fast) params.emplace("optimizeForSpeed", true);
  LV_TRY(conn.call(ctx, "Page.captureScreenshot", std::move(params), session, &shot));
  auto png = platform::base64Decode(shot.data);
  if (!png || png->empty() || png->size() > MaxScreenshotBytes) return platform::fail(ErrInvalid);
  return std::move(*png);
}

}  // namespace lumivane
