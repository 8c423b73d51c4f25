#include "page_clock_page.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "lumivane/cdp/cdp_profile.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "platform/json_value.hpp"

namespace clockparts {

namespace {

namespace json = platform::json;
using json::Value;

constexpr const char* kChromium = "/usr/bin/chromium";
// Generous: every wait here has this as its way out, on a loaded machine too.
constexpr auto kBudget = std::chrono::minutes(1);

platform::Context budget() { return platform::Context::background().withTimeout(kBudget); }

// Page time the test holds, and the browser's own functions taken before
// any part replaces them, to compare the parts with.
constexpr std::string_view kHarness = R"js(
var fakeNow = 0;
var clock = {now: () => fakeNow, set(ms) { fakeNow = ms; }, epochMs: 1767225600000};
var browser = {
  setTimeout: setTimeout.bind(globalThis),
  setInterval: setInterval.bind(globalThis),
  clearInterval: clearInterval.bind(globalThis),
  requestAnimationFrame: requestAnimationFrame.bind(globalThis),
  cancelAnimationFrame: cancelAnimationFrame.bind(globalThis),
  now: performance.now.bind(performance),
};
)js";

std::string readPart(const std::string& name, std::string& why) {
  const std::string path = std::string(PAGE_CLOCK_PARTS_DIR) + "/" + name + ".js";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RemoteObject {
  json::RawJSON value;
  static constexpr auto fields() { return std::tuple{json::field("value", &RemoteObject::value)}; }
};
struct EvaluateReply {
  RemoteObject result;
  json::RawJSON exceptionDetails;
  static constexpr auto fields() {
    return std::tuple{json::field("result", &EvaluateReply::result),
                      json::field("exceptionDetails", &EvaluateReply::exceptionDetails)};
  }
};

}  // namespace

Browser::Browser(platform::TempDir dir, std::unique_ptr<lumivane::cdp> conn)
    : dir_(std::move(dir)), conn_(std::move(conn)) {}

Browser::~Browser() {
  conn_->close();
  // The browser's lock directory goes with its profile.
  lumivane::removeBrowserProfile(dir_.path());
}

std::unique_ptr<Browser> Browser::start(std::string& why) {
  if (::access(kChromium, X_OK) != 0) {
    why = std::string("no browser at ") + kChromium;
    return nullptr;
  }
  auto dir = platform::TempDir::create(platform::tempDirectory(), "page-clock-parts-");
  if (!dir) {
    why = dir.error().text();
    return nullptr;
  }
  auto opened = lumivane::openCDP(budget(), kChromium, dir->path());
  if (!opened) {
    why = opened.error().text();
    return nullptr;
  }
  return std::unique_ptr<Browser>(new Browser(std::move(*dir), std::move(*opened)));
}

std::string Browser::load(const std::vector<std::string>& parts, std::string& why) {
  std::string source(kHarness);
  for (const auto& p : parts) {
    source += readPart(p, why);
    if (!why.empty()) return {};
  }
  // One page at a time: the one before has had its say.
  if (!targetId_.empty()) {
    (void)conn_->callRaw(budget(), "Target.closeTarget", Value::Object{{"targetId", targetId_}}, "", nullptr);
    targetId_.clear();
  }
  lumivane::replies::CreatedTarget target;
  if (auto r = conn_->call(budget(), "Target.createTarget", Value::Object{{"url", "about:blank"}}, "", &target); !r) {
    why = r.error().text();
    return {};
  }
  targetId_ = target.targetId;
  lumivane::replies::AttachedTarget attached;
  if (auto r = conn_->call(budget(), "Target.attachToTarget",
                           Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "", &attached);
      !r) {
    why = r.error().text();
    return {};
  }
  // As a script of its own, so the parts' functions are the page's globals.
  const std::string loaded = evaluate(attached.sessionId, source + "\n'loaded'");
  if (loaded != "loaded") {
    why = "the parts did not load: " + loaded;
    return {};
  }
  return attached.sessionId;
}

std::string Browser::run(const std::string& session, std::string_view body) {
  return evaluate(session, "(async () => {\n" + std::string(body) + "\n})()");
}

std::string Browser::evaluate(const std::string& session, const std::string& expression) {
  EvaluateReply reply;
  auto r = conn_->call(budget(), "Runtime.evaluate",
                       Value::Object{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                       session, &reply);
  if (!r) return "failed: " + r.error().text();
  if (!reply.exceptionDetails.bytes.empty()) return "threw: " + reply.exceptionDetails.bytes;
  auto value = json::parseValueTree(reply.result.value.bytes);
  const auto* text = value ? std::get_if<std::string>(&value->v) : nullptr;
  return text != nullptr ? *text : "not a string: " + reply.result.value.bytes;
}

}  // namespace clockparts
