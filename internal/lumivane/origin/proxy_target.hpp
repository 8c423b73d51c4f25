#pragma once
// How the origin, as a browser's only proxy, judges the server that an
// absolute-form target names ("http://127.0.0.1:40123/path"). Only the
// scheme and the authority are judged here; the path is read as for any
// other request (paths.hpp), so both forms reach the same file.
#include <optional>
#include <string_view>

namespace lumivane::origin {

inline constexpr std::string_view kUserinfoRefused = "userinfo refused";
inline constexpr std::string_view kHostFieldDisagrees = "host field disagrees";
inline constexpr std::string_view kTunnelRefused = "tunnel refused";

// Nothing when `target` names exactly `address` ("127.0.0.1:40123") over
// plain http, with no userinfo, its authority written as the address is;
// otherwise why not. A name that would resolve to loopback ("localhost"), a
// port written another way ("040123") and https are all other servers: the
// origin never resolves or forwards anything.
std::optional<std::string_view> proxyTargetRefusal(std::string_view target, std::string_view address);

}  // namespace lumivane::origin
