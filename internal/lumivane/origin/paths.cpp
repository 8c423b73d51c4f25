#include "lumivane/origin/paths.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "platform/web_url.hpp"

namespace lumivane::origin {
namespace {

namespace urls = boost::urls;

// What a path may carry unescaped and still count as sent in its escaped
// form: "[" and "]" are among them (browsers send them as they are), "|",
// "^", "{", "}" and "`" are not.
constexpr urls::grammar::lut_chars kSentAsIs = urls::unreserved_chars + "!$&'()*+,;=:@[]/";
// The standard encoding of a path keeps fewer.
constexpr urls::grammar::lut_chars kPathKeep = urls::unreserved_chars + "$&+,/:;=@";

bool sentAsIs(std::string_view raw) {
  if (!platform::validEscapes(raw)) return false;
  for (char c : raw) {
    if (c != '%' && !kSentAsIs(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<Target> parseTarget(std::string_view target) {
  const bool originForm = target.starts_with('/');
  auto url = originForm ? platform::readPathAndQuery(target) : platform::readURL(target);
  if (!url || (!originForm && !url->authority)) return std::nullopt;
  Target t;
  const std::string& raw = url->path.empty() ? std::string("/") : url->path;
  t.path = platform::percentDecode(raw);
  t.escapedPath = sentAsIs(raw) ? raw : urls::encode(t.path, kPathKeep);
  // A bare "?" carries no query.
  t.hasQuery = url->query.has_value() && !url->query->empty();
  if (!originForm) t.origin = url->scheme + "://" + *url->authority;
  return t;
}

}  // namespace lumivane::origin
