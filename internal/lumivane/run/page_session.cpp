/*
 * Forwards a page's evaluation, capture and pause to one DevTools connection, passing the stored
 * session where the call takes one.
 */
#include "lumivane/run/page_session.hpp"

#include <utility>

#include "lumivane/run/page_capture.hpp"

namespace lumivane {

Result<json::RawJSON> DevToolsPageSession::evaluateRaw(const platform::Context& ctx, std::string_view expression) {
  return conn_.evaluateRaw(ctx, session_, expression);
}

Result<std::string> DevToolsPageSession::capturePNG(const platform::Context& ctx, bool fast) {
  return lumivane::capturePNG(ctx, conn_, session_, fast);
}

Result<void> DevToolsPageSession::pause(const platform::Context& ctx, platform::Clock::duration d,
                                        const std::function<bool()>& endWhen) {
  // The early-end condition lives on the connection, so the previous one is put back before
  // returning, also when the pause failed.
  auto before = std::exchange(conn_.endPauseWhen, endWhen);
  auto paused = conn_.pause(ctx, d);
  conn_.endPauseWhen = std::move(before);
  return paused;
}

}  // namespace lumivane
