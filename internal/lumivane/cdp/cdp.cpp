// The parts of the debugger client that do not touch the pipes: the framing
// rule and the reading of Runtime.evaluate replies.
#include "lumivane/cdp/cdp.hpp"

#include "platform/json_tokenizer.hpp"

namespace lumivane {

const Error ErrDebuggerClosed{"browser debugger closed"};
const Error ErrEvaluationFailed{"browser evaluation failed"};

namespace {

constexpr const char* kUnterminated = "browser message ended without its terminator";
constexpr std::string_view kEvaluate = "Runtime.evaluate";

// The reply of Runtime.evaluate as far as it is read; the value's presence is
// found separately (a JSON null and a missing member read alike here).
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

bool memberMatches(std::string_view name, std::string_view key) { return name == key || json::foldEquals(name, key); }

// The exact bytes of `reply.result.value`, found with the record reader's
// member-name rule (the last matching member wins); nothing when absent. The
// reply has already been read once, so its syntax is known to be sound.
std::optional<std::string_view> evaluatedValue(std::string_view reply) {
  json::Tokenizer tz(reply);
  std::optional<std::string_view> found;
  auto first = tz.next();
  if (!first || first->kind != json::TokenKind::BeginObject) return found;
  while (tz.more()) {
    auto k = tz.next();
    if (!k) return found;
    const bool isResult = memberMatches(k->text, "result");
    auto v = tz.next();
    if (!v) return found;
    if (!isResult || v->kind != json::TokenKind::BeginObject) {
      if (!tz.skipValue(*v)) return found;
      continue;
    }
    std::optional<std::string_view> inner;
    while (tz.more()) {
      auto ik = tz.next();
      if (!ik) return found;
      const bool isValue = memberMatches(ik->text, "value");
      auto iv = tz.next();
      if (!iv) return found;
      const std::size_t begin = iv->begin;
      if (!tz.skipValue(*iv)) return found;
      if (isValue) inner = reply.substr(begin, tz.offset() - begin);
    }
    if (!tz.next()) return found;  // the closing brace
    found = inner;
  }
  return found;
}

}  // namespace

Result<CdpSplit> splitCDP(std::string_view buffered, bool atEOF) {
  if (auto i = buffered.find('\0'); i != std::string_view::npos) {
    return CdpSplit{i + 1, buffered.substr(0, i)};
  }
  if (atEOF && !buffered.empty()) return platform::fail(kUnterminated);
  return CdpSplit{};
}

Result<json::RawJSON> cdp::evaluateRaw(const platform::Context& ctx, std::string_view sessionId,
                                       std::string_view expression, std::optional<std::int64_t> contextId) {
  // Keys sorted, so the wire order is awaitPromise, expression,
  // returnByValue, userGesture (contextId, when given, after awaitPromise).
  json::Value::Object fields{
      {"awaitPromise", false},
      {"expression", expression},
      {"returnByValue", true},
      {"userGesture", true},
  };
  if (contextId) fields.emplace("contextId", *contextId);
  const json::Value params(std::move(fields));
  json::RawJSON raw;
  LV_TRY(callRaw(ctx, kEvaluate, params, sessionId, &raw));
  const std::string_view bytes = raw.bytes.empty() ? std::string_view("null") : std::string_view(raw.bytes);
  EvaluateReply reply;
  LV_TRY(json::readRecord(bytes, reply, json::Unknown::Ignore));
  if (!reply.exceptionDetails.empty()) return platform::fail(ErrEvaluationFailed);
  json::RawJSON value;
  if (auto v = evaluatedValue(bytes)) value.bytes.assign(*v);
  return value;
}

}  // namespace lumivane
