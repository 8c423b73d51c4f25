/*
 * Compares the rebuilt origin as an exact string, so an origin argument with a trailing slash
 * matches nothing.
 */
#include "lumivane/run/request_filter.hpp"

#include <string>

#include "platform/web_url.hpp"

namespace lumivane {

bool requestAllowed(std::string_view url, std::string_view method, std::string_view origin) {
  if (method != "GET") return false;
  auto u = platform::readURL(url);
  // A data: URL has no authority and is refused here.
  if (!u || !u->authority) return false;
  return u->scheme + "://" + *u->authority == origin;
}

}  // namespace lumivane
