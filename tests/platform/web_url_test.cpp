/*
 * Feeds platform::readURL() tables of URLs and compares the parts it splits them into, or expects
 * no result at all. The accepted table mixes URLs in the form browsers send with ones that show
 * the reader's own rules. The last two tests cover its companions: readPathAndQuery() for a target
 * without scheme or host, and the helpers for percent escapes and control characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/web_url.hpp"

namespace {

using platform::readURL;

TEST(WebURL, ReadsWhatBrowsersSend) {
  struct Case {
    std::string url;
    std::string scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  // Escapes stay undecoded in every part. The scheme is lowercased but the host keeps its case,
  // and user:pw@ is dropped from the authority. Backslashes turn into slashes in an http path but
  // not in its query, nor in the path of x-y.z+w.
  const Case cases[] = {
      // As Chromium reports and sends them: "[", "]" and a stray "%" in the
      // path; "|^{}`[]\" in the query; "[]|^{}" in the fragment.
      {"http://127.0.0.1:40123/g[1]%7C%5E%7B%7D%60/index.html?a[]=1&b=|^{}`%27%22&c=%3C%3E#frag[]|^{}%60%22%3C%3E",
       "http", "127.0.0.1:40123", "/g[1]%7C%5E%7B%7D%60/index.html", "a[]=1&b=|^{}`%27%22&c=%3C%3E",
       "frag[]|^{}%60%22%3C%3E"},
      {"http://127.0.0.1:40123/p%zzx?q%zzy", "http", "127.0.0.1:40123", "/p%zzx", "q%zzy", std::nullopt},
      {"http://127.0.0.1:40123/p/x?q\\y", "http", "127.0.0.1:40123", "/p/x", "q\\y", std::nullopt},
      {"http://127.0.0.1:40123/p'x?q%27y", "http", "127.0.0.1:40123", "/p'x", "q%27y", std::nullopt},
      {"https://example.test/x", "https", "example.test", "/x", std::nullopt, std::nullopt},
      // What the reading itself decides.
      {"HTTP://Example.TEST:80", "http", "Example.TEST:80", "", std::nullopt, std::nullopt},
      {"http://127.0.0.1:1?", "http", "127.0.0.1:1", "", "", std::nullopt},
      {"http://127.0.0.1:1/a#b?c", "http", "127.0.0.1:1", "/a", std::nullopt, "b?c"},
      {"http:\\\\127.0.0.1:1\\a\\b", "http", "127.0.0.1:1", "/a/b", std::nullopt, std::nullopt},
      {"http:127.0.0.1:1/x", "http", "127.0.0.1:1", "/x", std::nullopt, std::nullopt},
      {"http://user:pw@127.0.0.1:1/x", "http", "127.0.0.1:1", "/x", std::nullopt, std::nullopt},
      {"http://[::1]:8080/x", "http", "[::1]:8080", "/x", std::nullopt, std::nullopt},
      {"http://127.0.0.1:/x", "http", "127.0.0.1:", "/x", std::nullopt, std::nullopt},
      {"file:///tmp/x", "file", "", "/tmp/x", std::nullopt, std::nullopt},
      {"data:text/plain,hi", "data", std::nullopt, "text/plain,hi", std::nullopt, std::nullopt},
      {"blob:http://127.0.0.1:1/id", "blob", std::nullopt, "http://127.0.0.1:1/id", std::nullopt, std::nullopt},
      {"x-y.z+w://host/p\\q", "x-y.z+w", "host", "/p\\q", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = readURL(c.url);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->authority, c.authority);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->query, c.query);
    EXPECT_EQ(u->fragment, c.fragment);
  }
}

TEST(WebURL, Refusals) {
  // The explicit length 22 keeps the NUL and the b after it; built from the bare literal the
  // string would end at "/a" and be an acceptable URL.
  const std::string cases[] = {
      "",
      "/app.js",
      "::not a url",
      "1http://x/",
      "http//x/",
      "http://",
      "http:///",
      "http://a b/",
      "http://a|b/",
      "http://[::1/",
      "http://[]/",
      "http://[::1]x/",
      "http://127.0.0.1:65536/",
      "http://127.0.0.1:8o/",
      "http://:80/",
      std::string("http://127.0.0.1:1/a\x01"),
      std::string("http://127.0.0.1:1/a\x7f"),
      std::string("http://127.0.0.1:1/a\tb"),
      std::string("http://127.0.0.1:1/a\0b", 22),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(readURL(c).has_value());
  }
  // The highest port is accepted, which places the limit exactly between 65535 and the refused
  // 65536.
  EXPECT_TRUE(readURL("http://127.0.0.1:65535/").has_value());
}

TEST(WebURL, PathAndQueryOfARequestTarget) {
  auto t = platform::readPathAndQuery("/a\\[1]|^?q=|^{}`#f");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->path, "/a/[1]|^");
  EXPECT_EQ(t->query, "q=|^{}`");
  EXPECT_EQ(t->fragment, "f");
  EXPECT_FALSE(t->authority.has_value());
  // A request target must start with a slash, so a relative path and "*" are both refused.
  EXPECT_FALSE(platform::readPathAndQuery("a/b").has_value());
  EXPECT_FALSE(platform::readPathAndQuery("*").has_value());
  EXPECT_FALSE(platform::readPathAndQuery("/a\x1f").has_value());
}

TEST(WebURL, Escapes) {
  struct Case {
    const char* text;
    bool valid;
    std::string decoded;
  };
  // A malformed escape is kept as written and decoding goes on right after its percent sign: in
  // "%%41" the first % stays and %41 becomes A, giving "%A".
  const Case cases[] = {
      {"plain[]|", true, "plain[]|"},
      {"%41%2f%2F%c3%A9", true, "A//\xC3\xA9"},
      {"%00", true, std::string(1, '\0')},
      {"%zz", false, "%zz"},
      {"a%2", false, "a%2"},
      {"a%", false, "a%"},
      {"%%41", false, "%A"},
      {"%4%41", false, "%4A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::validEscapes(c.text), c.valid);
    EXPECT_EQ(platform::percentDecode(c.text), c.decoded);
  }
  EXPECT_TRUE(platform::hasControlCharacter("a\nb"));
  // Byte 0x80 is negative where char is signed, so a plain comparison with 0x20 would wrongly take
  // it for a control character.
  EXPECT_FALSE(platform::hasControlCharacter("a b\x80"));
}

}  // namespace
