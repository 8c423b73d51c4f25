#include "lumivane/run/webkit_session.hpp"

#include "lumivane/run/event_pump.hpp"
#include "lumivane/run/page_guard.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

namespace {

// The library writes "CONSOLE <source> <level> <text>", after the place the
// message came from when it has one.
constexpr std::string_view kConsoleMark = "CONSOLE ";

struct ConsoleLine {
  std::string_view source;
  std::string_view level;
  std::string_view text;
};

std::optional<ConsoleLine> readConsoleLine(std::string_view line) {
  const auto at = line.find(kConsoleMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kConsoleMark.size());
  const auto firstSpace = rest.find(' ');
  if (firstSpace == std::string_view::npos) return std::nullopt;
  const auto secondSpace = rest.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos) return std::nullopt;
  return ConsoleLine{rest.substr(0, firstSpace), rest.substr(firstSpace + 1, secondSpace - firstSpace - 1),
                     rest.substr(secondSpace + 1)};
}

}  // namespace

void WebKitSession::take(const PageEvent& e) {
  if (e.kind == "message") {
    const auto* text = std::get_if<std::string>(&e.body.v);
    obs_.receive(text != nullptr ? *text : json::writeValueTree(e.body));
  } else if (e.kind == "console") {
    const auto line = readConsoleLine(e.detail);
    if (!line) return;
    // The page's own console.error and uncaught errors are JS lines; the
    // others are the browser's (content security, blocked loads, network).
    const std::string said = line->source == "JS" ? std::string(line->text)
                                                  : std::string(line->source) + " " + std::string(line->text);
    if (line->level == "ERROR") {
      obs_.problem((line->source == "JS" ? "console: " : "browser: ") + said);
    } else if (line->level == "WARN" && obs_.result.warnings.size() < MaxWarnings) {
      obs_.result.warnings.push_back(clipText(said, releaseqa::MaxObservedErrorBytes));
    }
  } else if (e.kind == "refused") {
    obs_.result.deniedRequests += 1;
  } else if (e.kind == "webProcessTerminated") {
    ended_ = e.detail;
  }
}

void WebKitSession::drain() {
  const platform::Context now = platform::Context::background().withTimeout(std::chrono::milliseconds(0));
  while (auto e = page_.nextEvent(now)) take(*e);
}

Result<void> WebKitSession::pageAlive() const {
  if (ended_) return platform::fail(platform::wrapReason(ErrPageCrashed, *ended_));
  return {};
}

Result<json::RawJSON> WebKitSession::evaluateRaw(const platform::Context& ctx, std::string_view expression) {
  LV_TRY(pageAlive());
  auto value = page_.evaluate(ctx, expression);
  drain();
  if (!value) return platform::fail(value.error());
  return json::RawJSON{json::writeValueTree(*value)};
}

Result<void> WebKitSession::look(const platform::Context&) {
  drain();
  return pageAlive();
}

Result<void> WebKitSession::wait(const platform::Context& budget, std::chrono::milliseconds d) {
  const platform::Context pause = budget.withTimeout(d);
  for (;;) {
    LV_TRY(pageAlive());
    auto e = page_.nextEvent(pause);
    if (!e) {
      if (auto ended = budget.err()) return platform::fail(*ended);
      if (!pause.done()) return platform::fail(e.error());  // the helper has gone
      return {};
    }
    take(*e);
  }
}

void WebKitSession::settleFor(std::chrono::milliseconds window) { settleUntil_ = platform::Clock::now() + window; }

bool WebKitSession::settled() const { return settleUntil_ && platform::Clock::now() >= *settleUntil_; }

}  // namespace lumivane
