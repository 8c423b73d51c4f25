#pragma once
// A WebKit page as the drive and its frames see it: its evaluations, its
// captures, and what the page reports unasked judged into the observer
// (bridge messages, the browser's console, refused navigations and windows,
// the end of its web process). Touched by the observation thread only.
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/observer/observer.hpp"
#include "lumivane/run/page_session.hpp"
#include "lumivane/webkit/webkit_page.hpp"

namespace lumivane {

class WebKitSession final : public PageSession {
 public:
  WebKitSession(WebKitPage& page, observer& obs) : page_(page), obs_(obs) {}

  // Bridge messages and replies come down one pipe in order, so every
  // message the page posted before the evaluation has been judged when it
  // returns.
  Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) override;

  // The helper encodes one way only, so `fast` changes nothing.
  Result<std::string> capturePNG(const platform::Context& ctx, bool fast) override;
  Result<void> pause(const platform::Context& ctx, platform::Clock::duration d,
                     const std::function<bool()>& endWhen) override;

  // Judges every event already queued.
  void drain();
  // ErrPageCrashed (with the reason) once the page's web process ended.
  Result<void> pageAlive() const;

 private:
  void take(const PageEvent& e);

  WebKitPage& page_;
  observer& obs_;
  std::optional<std::string> ended_;
};

}  // namespace lumivane
