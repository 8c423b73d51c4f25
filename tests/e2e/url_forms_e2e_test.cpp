// The whole worker on a front-end whose names hold characters that the
// browser sends unescaped: an entry page in a bracketed directory that loads
// a bracketed asset during the round.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.hpp"
#include "lumivane/run/observe_run.hpp"
#include "platform/context.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

namespace {

// A 1x1 PNG, so the asset is an image the page can decode.
const std::string kTinyPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00"
    "\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\xf8\x0f\x04\x00\x09\xfb\x03\xfd\xfb\x5e\x6b\x2b\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82",
    68);

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(UrlFormsE2E, BracketedEntryAndAssetPassEndToEnd) {
  e2e::Sandbox box;
  // The fixture's index page, moved one directory down, with an image that
  // the page loads before the game starts.
  std::string page = readFile(box.frontend() + "/index.html");
  for (const std::string name : {"game.css", "game.js"}) {
    page.replace(page.find("\"" + name + "\""), name.size() + 2, "\"../" + name + "\"");
  }
  page.replace(page.find("</body>"), 7,
               "<img src=\"../sprite[1].png\" onerror=\"console.error('sprite failed')\"></body>");
  std::filesystem::create_directory(box.frontend() + "/g[1]");
  writeFile(box.frontend() + "/g[1]/index.html", page);
  writeFile(box.frontend() + "/sprite[1].png", kTinyPng);

  e2e::RoundSpec round;
  round.entry = "g[1]/index.html";
  round.actions = {"replay", "wait:complete"};
  auto w = box.work(round);
  auto r = lumivane::Observe(platform::Context::background().withTimeout(std::chrono::seconds(135)), e2e::kBrowser,
                             box.frontend(), box.output(), w);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(r->errors.empty()) << r->errors.front();
  EXPECT_TRUE(r->completed);
  EXPECT_EQ(r->deniedRequests, 0);
  EXPECT_EQ(r->replayRequests, 1);
  ASSERT_TRUE(w.scenario.events);
  EXPECT_EQ(r->events, *w.scenario.events);
  box.expectNothingLeft();
}

}  // namespace
