#include "lumivane/origin/proxy_target.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

#include "lumivane/origin/handler.hpp"

namespace lumivane::origin {

namespace urls = boost::urls;

std::optional<std::string_view> proxyTargetRefusal(std::string_view target, std::string_view address) {
  const auto mark = target.find("://");
  if (mark == std::string_view::npos) return kOtherOrigin;
  std::string_view authority = target.substr(mark + 3);
  // A browser ends the authority at a backslash too; left in, it makes the
  // authority invalid and the request is refused rather than guessed at.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (urls::string_to_scheme(target.substr(0, mark)) != urls::scheme::http) return kOtherOrigin;
  auto parsed = urls::parse_authority(authority);
  if (!parsed) return kOtherOrigin;
  // Credentials in a URL for this origin are not the game's own fetch, and
  // another reader could take the text before "@" for the server.
  if (parsed->has_userinfo()) return kUserinfoRefused;
  if (parsed->host_type() != urls::host_type::ipv4 || authority != address) return kOtherOrigin;
  return std::nullopt;
}

}  // namespace lumivane::origin
