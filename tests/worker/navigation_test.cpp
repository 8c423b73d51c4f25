/*
 * Checks how the address of the page under test is put together and which requests may leave it.
 * navigationURL joins an origin, the entry and scenario of a work order and a viewport width;
 * requestAllowed judges a URL and method against that origin. The tests compare whole strings, so
 * the order and escaping of query parameters are part of what they fix.
 */
#include <gtest/gtest.h>

#include "lumivane/event_pump.hpp"
#include "lumivane/navigation.hpp"

namespace {

lumivane::Work sampleWork(std::string entry) {
  lumivane::Work w;
  w.entry = std::move(entry);
  w.scenario.inputs.gameId = "demo";
  w.scenario.inputs.revision = "r7";
  w.scenario.selection.mode = "base";
  w.scenario.selection.bookId = "42";
  w.scenario.profile.currency = "EUR";
  w.scenario.profile.language = "en";
  return w;
}

// Parameters are sorted by name. event carries the book id and version the revision, while rgs_url
// is the origin without its scheme plus "/rgs", escaped.
constexpr const char* kQuery =
    "?amount=1000000&currency=EUR&device=desktop&event=42&game=demo&lang=en&mode=base&replay=true&"
    "rgs_url=127.0.0.1%3A40123%2Frgs&version=r7";

TEST(NavigationURL, Cases) {
  struct Case {
    const char* entry;
    const char* want;  // nullptr: refused
  };
  const std::string base = std::string("http://127.0.0.1:40123/index.html") + kQuery;
  // A query in the entry is dropped for the built one. An existing escape such as %41 is kept, but
  // %zz and a raw control byte are refused.
  const Case cases[] = {
      {"index.html", "http://127.0.0.1:40123/index.html"},
      {"index.html?x=1", "http://127.0.0.1:40123/index.html"},
      {"a b/index.html", "http://127.0.0.1:40123/a%20b/index.html"},
      {"%41.html", "http://127.0.0.1:40123/%41.html"},
      {"caf\xC3\xA9.html", "http://127.0.0.1:40123/caf%C3%A9.html"},
      {"%zz.html", nullptr},
      {"a\x01.html", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto url = lumivane::navigationURL("http://127.0.0.1:40123", sampleWork(c.entry), 1280);
    if (c.want == nullptr) {
      EXPECT_FALSE(url);
    } else {
      ASSERT_TRUE(url) << url.error().text();
      EXPECT_EQ(*url, std::string(c.want) + kQuery);
    }
  }
}

TEST(NavigationURL, FragmentDeviceAndEmptyValues) {
  auto w = sampleWork("index.html#top");
  w.scenario.profile.currency = "";
  w.scenario.profile.language = "pt BR";
  // A width of 599 gives mobile where 1280 gave desktop. An empty currency keeps its key, a space
  // in the query becomes a plus, and the fragment moves behind the query.
  auto url = lumivane::navigationURL("http://127.0.0.1:1", w, 599);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "http://127.0.0.1:1/index.html?amount=1000000&currency=&device=mobile&event=42&game=demo&lang=pt+BR&"
            "mode=base&replay=true&rgs_url=127.0.0.1%3A1%2Frgs&version=r7#top");
}

TEST(RequestFilter, Cases) {
  struct Case {
    const char* url;
    const char* method;
    bool allowed;
  };
  // Scheme, host and port must all match: localhost is not treated as 127.0.0.1. The scheme's case
  // is ignored.
  const Case cases[] = {
      {"http://127.0.0.1:40123/app.js", "GET", true},
      {"http://127.0.0.1:40123/app.js", "POST", false},
      {"http://127.0.0.1:40124/app.js", "GET", false},
      {"https://127.0.0.1:40123/app.js", "GET", false},
      {"http://localhost:40123/app.js", "GET", false},
      {"http://example.com/", "GET", false},
      {"data:text/plain,hi", "GET", false},
      {"::not a url", "GET", false},
      {"HTTP://127.0.0.1:40123/x", "GET", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(lumivane::requestAllowed(c.url, c.method, "http://127.0.0.1:40123"), c.allowed);
  }
}

}  // namespace
