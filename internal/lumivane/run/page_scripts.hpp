#pragma once
// What the drive asks of a page, whichever engine shows it: an expression
// evaluated in the page's own world, its value given back as JSON.
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "platform/context.hpp"
#include "platform/json_record.hpp"

namespace lumivane {

class PageScripts {
 public:
  virtual ~PageScripts() = default;
  // The expression's value (empty when there was none); an error when it
  // threw or the page could not answer.
  virtual Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) = 0;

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
class DevToolsPageScripts final : public PageScripts {
 public:
  DevToolsPageScripts(cdp& conn, std::string_view session) : conn_(conn), session_(session) {}
  Result<json::RawJSON> evaluateRaw(const platform::Context& ctx, std::string_view expression) override {
    return conn_.evaluateRaw(ctx, session_, expression);
  }

 private:
  cdp& conn_;
  std::string_view session_;
};

}  // namespace lumivane
