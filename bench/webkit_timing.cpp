// Times the WebKit page helper on the fixture game: helper start to its
// first view (private display, helper, web context and content rules),
// navigation to load finished, a screenshot of the 1280×720 viewport, and
// the close (helper group and display gone, folder removed). Prints the
// median of each over the runs.
//
//   build/bin/webkit_timing [runs]      (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumivane/origin/server.hpp"
#include "lumivane/webkit/webkit_page.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/files.hpp"
#include "support/round_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Shots from all runs go into one pool, so the default 5 runs give 25 screenshot samples but only
// 5 for each other figure.
constexpr int kShotsPerRun = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value, so sorting leaves the caller's vector in the order measured. An even
// count gives the upper of the two middle values, not their mean: 4 samples yield v[2]. No samples
// yield 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Returns the exit status so that main can report and leave in one statement.
int fail(const std::string& what) {
  std::fprintf(stderr, "webkit_timing: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that to 1, so "abc" and "-3" both
  // mean a single run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "webkit-timing-");
  if (!tmp) return fail(tmp.error().text());
  const std::string book = tmp->path() + "/book.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // book before buildWork is given its path.
  std::ofstream(book) << roundfixture::bookText(6);
  lumivane::workorder::Request req;
  req.frontendDir = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game";
  req.entry = "index.html";
  req.bookPath = book;
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection();
  req.scenario.profile = roundfixture::sampleProfile();
  req.timeoutMs = 60000;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) return fail(built.error().text());
  // One ten-minute deadline is shared by the server and all runs together; it does not restart
  // with each run.
  const auto ctx = platform::Context::background().withTimeout(std::chrono::minutes(10));
  // Started once outside the loop, so its cost enters no sample.
  auto server = lumivane::serveReplay(ctx, req.frontendDir, built->work);
  if (!server) return fail(server.error().text());
  const std::string url = (*server)->origin() + "/index.html";

  std::vector<double> start, load, shot, close;
  for (int run = 0; run < runs; ++run) {
    const auto t0 = Clock::now();
    auto page = lumivane::WebKitPage::start(ctx, {.tempParent = tmp->path()});
    if (!page) return fail(page.error().text());
    if (auto r = (*page)->open(ctx, {.width = 1280, .height = 720, .origin = (*server)->origin()}); !r)
      return fail(r.error().text());
    const auto t1 = Clock::now();
    if (auto r = (*page)->navigate(ctx, url); !r) return fail(r.error().text());
    // Other event kinds are dropped; only a finished load, a failed one or an error from nextEvent
    // ends the wait.
    for (;;) {
      auto e = (*page)->nextEvent(ctx);
      if (!e) return fail(e.error().text());
      if (e->kind == "loadFailed") return fail("load failed: " + e->detail);
      if (e->kind == "loadFinished") break;
    }
    const auto t2 = Clock::now();
    for (int i = 0; i < kShotsPerRun; ++i) {
      const auto s0 = Clock::now();
      auto png = (*page)->screenshot(ctx);
      if (!png) return fail(png.error().text());
      shot.push_back(ms(Clock::now() - s0));
    }
    const auto c0 = Clock::now();
    (*page)->close();
    // The clock is read before push_back runs, so growth of the vector is not counted.
    close.push_back(ms(Clock::now() - c0));
    start.push_back(ms(t1 - t0));
    load.push_back(ms(t2 - t1));
  }
  // Reached only when every run succeeded, since any failure above returns without printing
  // medians.
  std::printf("WebKit (Linux), %d runs, medians in ms\n", runs);
  std::printf("start to first view   %8.1f\n", median(start));
  std::printf("navigation to loaded  %8.1f\n", median(load));
  std::printf("screenshot 1280x720   %8.1f\n", median(shot));
  std::printf("close                 %8.1f\n", median(close));
  return 0;
}
