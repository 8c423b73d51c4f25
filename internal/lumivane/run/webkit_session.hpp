#pragma once
// A WebKit page as the drive sees it: its evaluations, the pace of the real
// clock, and what the page reports unasked judged into the observer (bridge
// messages, the browser's console, refused navigations and windows, the end
// of its web process). Touched by the observation thread only.
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/observer/observer.hpp"
#include "lumivane/run/pace.hpp"
#include "lumivane/run/page_scripts.hpp"
#include "lumivane/webkit/webkit_page.hpp"

namespace lumivane {

class WebKitSession final : public PageScripts, public Pace {
 public:
  WebKitSession(WebKitPage& page, observer& obs) : page_(page), obs_(obs) {}

  // Bridge messages and replies come down one pipe in order, so every
  // message the page posted before the evaluation has been judged when it
  // returns.
  Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) override;

  Result<void> look(const platform::Context& budget) override;
  Result<void> commanded(const platform::Context&) override { return {}; }
  Result<void> wait(const platform::Context& budget, std::chrono::milliseconds d) override;
  Result<void> readyFrame(const platform::Context&) override { return {}; }
  void settleFor(std::chrono::milliseconds window) override;
  bool settled() const override;

  // Judges every event already queued.
  void drain();
  // ErrPageCrashed (with the reason) once the page's web process ended.
  Result<void> pageAlive() const;

 private:
  void take(const PageEvent& e);

  WebKitPage& page_;
  observer& obs_;
  std::optional<std::string> ended_;
  std::optional<platform::Clock::time_point> settleUntil_;
};

}  // namespace lumivane
