#include <gtest/gtest.h>

#include "lumivane/run/event_pump.hpp"
#include "lumivane/run/navigation.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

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

constexpr const char* kQuery =
    "?amount=1000000&currency=EUR&device=desktop&event=42&game=demo&lang=en&mode=base&replay=true&"
    "rgs_url=127.0.0.1%3A40123%2Frgs&version=r7";

TEST(NavigationURL, Cases) {
  struct Case {
    const char* entry;
    const char* want;  // nullptr: refused
  };
  const std::string base = std::string("http://127.0.0.1:40123/index.html") + kQuery;
  const Case cases[] = {
      {"index.html", "http://127.0.0.1:40123/index.html"},
      {"index.html?x=1", "http://127.0.0.1:40123/index.html"},
      {"a b/index.html", "http://127.0.0.1:40123/a%20b/index.html"},
      {"%41.html", "http://127.0.0.1:40123/%41.html"},
      {"caf\xC3\xA9.html", "http://127.0.0.1:40123/caf%C3%A9.html"},
      // What the browser itself sends unescaped stays so; what it escapes
      // in a path is escaped.
      {"g[1]/index.html", "http://127.0.0.1:40123/g[1]/index.html"},
      {"sprite[1]|^!$&'()*+,;=:@~.html", "http://127.0.0.1:40123/sprite[1]|^!$&'()*+,;=:@~.html"},
      {"q\"<>`{}.html", "http://127.0.0.1:40123/q%22%3C%3E%60%7B%7D.html"},
      {"index.html?a[]=1&b=|^{}`", "http://127.0.0.1:40123/index.html"},
      {"index.html?%zz", "http://127.0.0.1:40123/index.html"},  // the entry's own query is dropped unread
      {"%zz.html", nullptr},
      {"a%2.html", nullptr},
      {"a\x01.html", nullptr},
      {"a\x7f.html", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto url = lumivane::navigationURL("http://127.0.0.1:40123", sampleWork(c.entry), 1280);
    if (c.want == nullptr) {
      EXPECT_FALSE(url);
    } else {
      ASSERT_THAT(url, IsOk());
      EXPECT_EQ(*url, std::string(c.want) + kQuery);
    }
  }
}

TEST(NavigationURL, FragmentDeviceAndEmptyValues) {
  auto w = sampleWork("index.html#top");
  w.scenario.profile.currency = "";
  w.scenario.profile.language = "pt BR";
  auto url = lumivane::navigationURL("http://127.0.0.1:1", w, 599);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "http://127.0.0.1:1/index.html?amount=1000000&currency=&device=mobile&event=42&game=demo&lang=pt+BR&"
            "mode=base&replay=true&rgs_url=127.0.0.1%3A1%2Frgs&version=r7#top");
}

TEST(NavigationURL, FragmentEscapedAsTheBrowserDoes) {
  struct Case {
    const char* entry;
    const char* fragment;  // nullptr: refused
  };
  const Case cases[] = {
      {"index.html#top", "#top"},
      {"index.html#", "#"},
      {"index.html#frag[]|^{}`\"<> ?x", "#frag[]|^{}%60%22%3C%3E%20?x"},
      {"index.html#%41", "#%41"},
      {"index.html#%zz", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto url = lumivane::navigationURL("http://127.0.0.1:40123", sampleWork(c.entry), 1280);
    if (c.fragment == nullptr) {
      EXPECT_FALSE(url);
    } else {
      ASSERT_THAT(url, IsOk());
      EXPECT_EQ(*url, std::string("http://127.0.0.1:40123/index.html") + kQuery + c.fragment);
    }
  }
}

TEST(RequestFilter, Cases) {
  struct Case {
    const char* url;
    const char* method;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:40123/app.js", "GET", true},
      {"http://127.0.0.1:40123/app.js", "POST", false},
      {"http://127.0.0.1:40124/app.js", "GET", false},
      {"https://127.0.0.1:40123/app.js", "GET", false},
      {"http://localhost:40123/app.js", "GET", false},
      {"http://example.com/", "GET", false},
      {"data:text/plain,hi", "GET", false},
      {"::not a url", "GET", false},
      {"/app.js", "GET", false},
      {"HTTP://127.0.0.1:40123/x", "GET", true},
      {"http://user@127.0.0.1:40123/x", "GET", true},  // user info is no part of the host
      {"http://127.0.0.1:40123@example.com/x", "GET", false},
      {"http://127.0.0.1:40123./x", "GET", false},
      // URLs as Chromium reports them in Fetch.requestPaused: "[", "]" and a
      // "%" that begins no escape stay in the path, "|^{}`[]\\" in the query.
      {"http://127.0.0.1:40123/sprite[1].png", "GET", true},
      {"http://127.0.0.1:40123/g[1]%7C%5E%7B%7D%60/index.html?a[]=1&b=|^{}`%27%22&c=%3C%3E", "GET", true},
      {"http://127.0.0.1:40123/p]x?q]y", "GET", true},
      {"http://127.0.0.1:40123/p%7Cx?q|y", "GET", true},
      {"http://127.0.0.1:40123/p%5Ex?q^y", "GET", true},
      {"http://127.0.0.1:40123/p%60x?q`y", "GET", true},
      {"http://127.0.0.1:40123/p/x?q\\y", "GET", true},
      {"http://127.0.0.1:40123/p'x?q%27y", "GET", true},
      {"http://127.0.0.1:40123/p%zzx?q%zzy", "GET", true},
      {"http://127.0.0.1:40123/p%C3%A9x?q%C3%A9y", "GET", true},
      {"http://127.0.0.1:40123/sprite[1].png", "POST", false},
      {"http://127.0.0.1:40124/sprite[1].png", "GET", false},
      {"https://example.test/x", "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(lumivane::requestAllowed(c.url, c.method, "http://127.0.0.1:40123"), c.allowed);
  }
}

}  // namespace
