#pragma once
// What the drive and its frames ask of a page, whichever engine shows it: an
// expression evaluated in the page's own world, a capture of its viewport,
// and a pause while the page's events arrive.
#include <functional>
#include <string>
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "platform/context.hpp"
#include "platform/json_record.hpp"

namespace lumivane {

class PageSession {
 public:
  virtual ~PageSession() = default;
  // The expression's value (empty when there was none); an error when it
  // threw or the page could not answer.
  virtual Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) = 0;
  // The viewport as PNG bytes; `fast` trades size for speed.
  virtual Result<std::string> capturePNG(const platform::Context& ctx, bool fast) = 0;
  // Lets up to `d` pass while the page's events are judged, ending early
  // when `endWhen` holds after one; fails as the context's end.
  virtual Result<void> pause(const platform::Context& ctx, platform::Clock::duration d,
                             const std::function<bool()>& endWhen) = 0;

  // The value decoded leniently into dest; a null value leaves dest
  // unchanged, a missing value is a decoding error.
  template <class T>
  Result<void> evaluate(const platform::Context& ctx, std::string_view expression, T* dest) {
    LV_ASSIGN_OR_RETURN(const auto v, evaluateRaw(ctx, expression));
    if (dest == nullptr) return {};
    if (v.bytes.empty()) return platform::fail(json::ErrFields);
    if (v.bytes == "null") return {};
    return json::readRecord(v.bytes, *dest, json::Unknown::Ignore);
  }
};

// A page over DevTools: its session on the connection.
class DevToolsPageSession final : public PageSession {
 public:
  DevToolsPageSession(cdp& conn, std::string_view session) : conn_(conn), session_(session) {}
  Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) override;
  Result<std::string> capturePNG(const platform::Context& ctx, bool fast) override;
  Result<void> pause(const platform::Context& ctx, platform::Clock::duration d,
                     const std::function<bool()>& endWhen) override;

  cdp& connection() { return conn_; }
  std::string_view session() const { return session_; }

 private:
  cdp& conn_;
  std::string_view session_;
};

}  // namespace lumivane
