#pragma once
// URLs read the way browsers read them (the WHATWG URL rules), not by the
// stricter RFC 3986 grammar: Chromium sends "[", "]", "|", "^", "{", "}",
// "`" and a "%" that begins no escape unescaped in places RFC 3986 forbids
// them, and a reader that refuses those refuses the browser's own requests.
// Only the parts that the worker compares or serves are taken apart; nothing
// is normalised beyond what is said here.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WebURL {
  std::string scheme;                    // lower case; empty for a bare path
  std::optional<std::string> authority;  // host and port as written, user info left out
  std::string path;                      // as written, "\" read as "/" under http(s), ws(s), ftp and file
  std::optional<std::string> query;      // after the first "?"
  std::optional<std::string> fragment;   // after the first "#"
};

// An absolute URL: a scheme, ":" and the rest. Nothing when there is no
// scheme, when the text holds a control character (a URL as a browser sends
// it never does: it escapes them), or when the authority of http(s), ws(s)
// or ftp has an empty or malformed host or a port that is not a number up
// to 65535.
std::optional<WebURL> readURL(std::string_view text);

// A request target in origin form, "/path?query": the path of an http URL
// with its query (and a fragment, should a client send one). Nothing unless
// it begins with "/", or when it holds a control character.
std::optional<WebURL> readPathAndQuery(std::string_view text);

// Whether every "%" begins "%" and two hexadecimal digits.
bool validEscapes(std::string_view text);

// Whether the text holds a C0 control character or DEL.
bool hasControlCharacter(std::string_view text);

// Decodes "%" and two hexadecimal digits to that byte; a "%" that begins no
// such escape stays as it is, as browsers and WHATWG servers read it.
std::string percentDecode(std::string_view text);

}  // namespace platform
