/*
 * Splits a request target into path and query flag, and builds replay paths from a scenario. Both
 * target forms end in fromParts, which checks and decodes the percent escapes, so a malformed one
 * fails either way. Replay paths go the other way, each identifier encoded before it is joined.
 */
#include "lumivane/origin_paths.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/charset.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace lumivane::origin {
namespace {

namespace urls = boost::urls;

// Characters a path may carry unescaped (RFC 3986 pchar and the separator).
constexpr urls::grammar::lut_chars kPathChars = urls::pchars + '/';
// Without "/" here, an identifier "a/b" becomes "a%2Fb" and cannot add a segment.
constexpr urls::grammar::lut_chars kSegmentChars = urls::unreserved_chars + "$&+:=@";

constexpr std::string_view kReplayPrefix = "/rgs/bet/replay/";

// Lets "%" through unchecked, so the escapes must have been validated before the call.
bool onlyPathChars(std::string_view raw) {
  for (char c : raw) {
    if (c != '%' && !kPathChars(c)) return false;
  }
  return true;
}

std::optional<Target> fromParts(std::string_view rawPath, std::optional<std::string_view> rawQuery) {
  auto escaped = urls::make_pct_string_view(rawPath);
  if (!escaped) return std::nullopt;
  Target t;
  t.path = escaped->decode();
  // "/a%2Fb" stays as sent, since encoding the decoded path would give "/a/b"; "/a b" holds a raw
  // space and becomes "/a%20b".
  t.escapedPath = onlyPathChars(rawPath) ? std::string(rawPath) : urls::encode(t.path, kPathChars);
  // A bare "?" carries no query.
  t.hasQuery = rawQuery.has_value() && !rawQuery->empty();
  return t;
}

}  // namespace

std::optional<Target> parseTarget(std::string_view target) {
  if (target.starts_with('/')) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return fromParts(target, std::nullopt);
    return fromParts(target.substr(0, q), target.substr(q + 1));
  }
  auto url = urls::parse_absolute_uri(target);
  // The scheme compares without regard to case; https is refused.
  if (!url || url->scheme_id() != urls::scheme::http || !url->has_authority()) return std::nullopt;
  std::string_view rawPath = url->encoded_path();
  auto t = fromParts(rawPath.empty() ? std::string_view("/") : rawPath,
                     url->has_query() ? std::optional<std::string_view>(url->encoded_query()) : std::nullopt);
  if (t) t->authority = std::string(url->encoded_host_and_port());
  return t;
}

std::string encodeSegment(std::string_view segment) { return urls::encode(segment, kSegmentChars); }

std::string replayPath(const releaseqa::Scenario& scenario) {
  std::string out(kReplayPrefix);
  out += encodeSegment(scenario.inputs.gameId);
  out += '/';
  out += encodeSegment(scenario.inputs.revision);
  out += '/';
  out += encodeSegment(scenario.selection.mode);
  out += '/';
  out += encodeSegment(scenario.selection.bookId);
  return out;
}

}  // namespace lumivane::origin
