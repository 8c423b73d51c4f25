/*
 * Turns what a WebKit page reports into observer entries while evaluations, captures and pauses
 * run on it. Events pass through take(), which pause() feeds one at a time and drain() feeds from
 * the queue after an evaluation or capture. take() also keeps the reason the web process ended,
 * and from then on pageAlive() fails the next evaluation, capture or pause before it touches the
 * page.
 */
#include "lumivane/run/webkit_session.hpp"

#include "lumivane/run/event_pump.hpp"
#include "lumivane/run/page_capture.hpp"
#include "lumivane/run/page_guard.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

namespace {

// The library writes "CONSOLE [<source>] <level> <text>", after the place
// the message came from when it has one; the page's own messages (its
// console calls and uncaught errors) name no source.
constexpr std::string_view kConsoleMark = "CONSOLE ";
constexpr std::string_view kPageSource = "JS";

struct ConsoleLine {
  std::string_view source;
  std::string_view level;
  std::string_view text;
};

bool isLevel(std::string_view word) {
  return word == "LOG" || word == "INFO" || word == "WARN" || word == "ERROR" || word == "DEBUG";
}

// The first word of `rest`, and what follows its space.
std::pair<std::string_view, std::string_view> firstWord(std::string_view rest) {
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, space), rest.substr(space + 1)};
}

std::optional<ConsoleLine> readConsoleLine(std::string_view line) {
  const auto at = line.find(kConsoleMark);
  if (at == std::string_view::npos) return std::nullopt;
  auto [word, rest] = firstWord(line.substr(at + kConsoleMark.size()));
  // Without a source the first word is already the level: "CONSOLE ERROR boom" gives JS, ERROR and
  // "boom", while "CONSOLE NETWORK WARN slow" gives NETWORK, WARN and "slow".
  if (isLevel(word)) return ConsoleLine{kPageSource, word, rest};
  auto [level, text] = firstWord(rest);
  if (!isLevel(level)) return std::nullopt;
  return ConsoleLine{word, level, text};
}

}  // namespace

void WebKitSession::take(const PageEvent& e) {
  if (e.kind == "message") {
    const auto* text = std::get_if<std::string>(&e.body.v);
    obs_.receive(text != nullptr ? *text : json::writeValueTree(e.body));
  } else if (e.kind == "console") {
    const auto line = readConsoleLine(e.detail);
    if (!line) return;
    // Lines that name a source are the browser's own (content security,
    // blocked loads, network).
    const std::string said = line->source == kPageSource ? std::string(line->text)
                                                         : std::string(line->source) + " " + std::string(line->text);
    if (line->level == "ERROR") {
      obs_.problem((line->source == kPageSource ? "console: " : "browser: ") + said);
    } else if (line->level == "WARN" && obs_.result.warnings.size() < MaxWarnings) {
      // Once MaxWarnings are held, later warnings are dropped; errors go to problem() and do not
      // count towards this cap.
      obs_.result.warnings.push_back(clipText(said, releaseqa::MaxObservedErrorBytes));
    }
  } else if (e.kind == "dialog") {
    obs_.problem(std::string(kDialogProblem) + e.detail);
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
  // Drained before the error check, so events that arrived during a failed evaluation are judged
  // too.
  drain();
  if (!value) return platform::fail(value.error());
  return json::RawJSON{json::writeValueTree(*value)};
}

Result<std::string> WebKitSession::capturePNG(const platform::Context& ctx, bool) {
  LV_TRY(pageAlive());
  LV_ASSIGN_OR_RETURN(std::string png, page_.screenshot(ctx));
  drain();
  if (png.empty() || png.size() > MaxScreenshotBytes) return platform::fail(ErrInvalid);
  return png;
}

Result<void> WebKitSession::pause(const platform::Context& ctx, platform::Clock::duration d,
                                  const std::function<bool()>& endWhen) {
  const platform::Context until = ctx.withTimeout(d);
  for (;;) {
    // A termination taken in the previous turn ends the pause here, unless endWhen held right
    // after that event and the pause had already returned success.
    LV_TRY(pageAlive());
    auto e = page_.nextEvent(until);
    if (!e) {
      // The order tells three ends apart. The caller's context comes first, because its end also
      // ends `until`. If neither has ended, nextEvent() failed for a reason of its own. If only
      // `until` is done, the full time has passed, which is success.
      if (auto ended = ctx.err()) return platform::fail(*ended);
      if (!until.done()) return platform::fail(e.error());  // the helper has gone
      return {};
    }
    take(*e);
    if (endWhen && endWhen()) return {};
  }
}

}  // namespace lumivane
