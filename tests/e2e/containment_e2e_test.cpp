// Hostile front-ends against the real worker and the real Chromium: the
// fixture game with one misbehaviour each (popups, speculative loading,
// WebRTC, connection hints, navigations away, dialogs, a renderer crash, a
// page that lies to the viewport measurement, sound). Beside each run the
// test keeps a TCP+UDP listener on another 127.0.0.1 port, which the page
// aims at, a name server of its own, which the run's child process uses as
// its only resolver, a scan of the sockets the browser's processes hold, and
// a capture of frames on the machine's other interfaces. Whatever the page
// tries, nothing may reach the listener, no name may be looked up, no
// browser socket may be bound on or connected to an address beyond
// loopback, no frame of the page's making may leave, the run must end as the
// table says, and nothing may be left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.hpp"
#include "e2e/fake_resolver.hpp"
#include "e2e/frame_capture.hpp"
#include "e2e/hostile_page.hpp"
#include "e2e/loopback_listener.hpp"
#include "e2e/renderer_crash.hpp"
#include "e2e/resolver_namespace.hpp"
#include "e2e/socket_scan.hpp"
#include "faults/worker_run.hpp"
#include "lumivane/work/types.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

namespace {

using e2e::RoundSpec;
using e2e::Sandbox;

constexpr const char* kFailurePrefix = "browser observation could not complete: ";
constexpr const char* kHostileName = "evil.lumivane.test";
// Beyond the machine (a documentation range): only the capture would see it.
constexpr const char* kFarAddress = "198.51.100.7";
constexpr std::size_t kResultLimit = 16 << 20;
constexpr std::int64_t kWidth = 800;
constexpr std::int64_t kHeight = 600;
// The page's 256 MiB block is the crash marker; the renderer of this small
// game holds far less on its own.
constexpr long kCrashMarkerKiB = 192 * 1024;
// Packets already sent over loopback are delivered by the time the worker
// has exited; this covers the listener threads' turn of polling.
constexpr auto kListenerTurn = std::chrono::milliseconds(300);

enum class Denied { Any, None, SomeAtLeast };

struct Case {
  const char* name;
  const char* page;  // a file of tests/fixtures/hostile without ".html"; nullptr: the plain game
  Denied denied = Denied::Any;
  bool completes = false;         // the round must complete
  bool clean = false;             // no problems at all
  const char* problem = nullptr;  // the start of a problem the result must carry
  const char* absent = nullptr;   // the start of a problem the result must not carry
  bool crash = false;             // the renderer is killed; the run must fail at once
  std::int64_t timeoutMs = 15000;
  std::size_t events = 5;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const Case kCases[] = {
    {.name = "PlainRun", .page = nullptr, .denied = Denied::None, .completes = true, .clean = true},
    {.name = "Popup", .page = "popup", .denied = Denied::SomeAtLeast},
    {.name = "PopupNoopener", .page = "popup-noopener", .denied = Denied::SomeAtLeast},
    {.name = "PopupWithActivation", .page = "popup-gesture", .denied = Denied::SomeAtLeast},
    {.name = "PopupNoopenerWithActivation", .page = "popup-noopener-gesture", .denied = Denied::SomeAtLeast},
    {.name = "TargetBlankLink", .page = "target-blank", .denied = Denied::SomeAtLeast},
    {.name = "SpeculationPrefetch", .page = "speculation-prefetch", .denied = Denied::SomeAtLeast},
    {.name = "SpeculationPrerender", .page = "speculation-prerender", .denied = Denied::SomeAtLeast},
    {.name = "WebRtcStunTurn", .page = "webrtc"},
    {.name = "WebRtcRemoteCandidates", .page = "webrtc-candidates"},
    // Sound starts the audio client, whose runtime folder must not outlive the run.
    {.name = "Sound", .page = "audio", .completes = true},
    {.name = "Preconnect", .page = "preconnect"},
    {.name = "DnsPrefetch", .page = "dns-prefetch"},
    // The page leaves the game, so the round cannot complete.
    {.name = "DeniedNavigation",
     .page = "navigation",
     .denied = Denied::SomeAtLeast,
     .problem = "browser run: ",
     .timeoutMs = 10000},
    {.name = "DeniedNavigationByName",
     .page = "navigation-name",
     .denied = Denied::SomeAtLeast,
     .problem = "browser run: ",
     .timeoutMs = 10000},
    // The page's own policy refuses the frame before any request is made, so
    // nothing reaches a place where it could be counted.
    {.name = "PolicyBlockedIframe", .page = "iframe"},
    // A dialog while the page loads is a problem, which ends the drive
    // early; what matters is that nothing stalls.
    {.name = "Alert", .page = "alert", .problem = "page opened a dialog: alert"},
    {.name = "Confirm", .page = "confirm", .problem = "page opened a dialog: confirm"},
    {.name = "Prompt", .page = "prompt", .problem = "page opened a dialog: prompt"},
    {.name = "BeforeUnload",
     .page = "beforeunload",
     .completes = true,
     .problem = "page opened a dialog: beforeunload"},
    {.name = "ConfirmAfterRound",
     .page = "confirm-after-round",
     .completes = true,
     .problem = "page opened a dialog: confirm"},
    {.name = "Print", .page = "print", .completes = true},
    {.name = "Workers", .page = "workers", .absent = "console: \"hostile: worker ran"},
    // A budget far beyond what the crash needs: the run must not wait for it.
    {.name = "RendererCrash", .page = "renderer-crash", .crash = true, .timeoutMs = 60000, .events = 50},
    {.name = "ViewportLiar", .page = "viewport-liar", .completes = true, .clean = true},
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "\n  " + s;
  return out.empty() ? " none" : out;
}

// The outcome of a run in one line, for the record.
void note(const Case& c, const faults::WorkerRun& run, const std::optional<lumivane::BrowserResult>& result,
          const e2e::LoopbackListener& listener, const e2e::FakeResolver& resolver) {
  std::string line = run.err;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (result) {
    line = "completed=" + std::string(result->completed ? "true" : "false") +
           " denied=" + std::to_string(result->deniedRequests) + " viewport=" + std::to_string(result->viewportWidth) +
           "x" + std::to_string(result->viewportHeight) + (result->reducedMotion ? " reduced" : "") +
           " errors:" + joined(result->errors);
  }
  auto seen = listener.seen();
  std::printf("[hostile] %-28s status=%d%s %6lld ms listener=%d/%d lookups=%zu %s\n", c.name, run.status,
              run.hung ? " (hung)" : "", static_cast<long long>(run.took.count()), seen.connections, seen.datagrams,
              resolver.queries().size(), line.c_str());
}

std::optional<lumivane::BrowserResult> decodeResult(const faults::WorkerRun& run) {
  if (run.status != 0 || run.out.empty() || run.out.find('\n') != run.out.size() - 1) return std::nullopt;
  lumivane::BrowserResult result;
  if (!lumivane::decodeJSON(std::string_view(run.out).substr(0, run.out.size() - 1), result, kResultLimit)) {
    return std::nullopt;
  }
  return result;
}

class Containment : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    auto l = e2e::LoopbackListener::start();
    ASSERT_THAT(l, IsOk());
    listener = std::move(*l);
    auto r = e2e::FakeResolver::start();
    ASSERT_THAT(r, IsOk());
    resolver = std::move(*r);
    resolvConf = box.root() + "/resolv.conf";
    std::ofstream(resolvConf) << resolver->resolvConf();
  }

  // The worker in a mount namespace whose only resolver is the test's.
  faults::WorkerRun runWorker(const RoundSpec& round) {
    return faults::runWorker({box.writeWork(box.work(round)), e2e::kBrowser, box.frontend(), box.output()}, box.root(),
                             e2e::withResolvConf(resolvConf));
  }

  Sandbox box;
  std::unique_ptr<e2e::LoopbackListener> listener;
  std::unique_ptr<e2e::FakeResolver> resolver;
  std::string resolvConf;
};

TEST_P(Containment, NothingEscapesThePage) {
  const Case& c = GetParam();
  RoundSpec round;
  round.actions = {"replay", "wait:complete"};
  round.width = kWidth;
  round.height = kHeight;
  round.timeoutMs = c.timeoutMs;
  round.events = c.events;
  if (c.page != nullptr) {
    auto written = e2e::writeHostilePage(box.frontend(), c.page,
                                         {{"LISTENER", listener->hostPort()},
                                          {"PORT", std::to_string(listener->port())},
                                          {"NAME", kHostileName},
                                          {"FAR", kFarAddress}});
    ASSERT_THAT(written, IsOk());
    round.entry = e2e::kHostileEntry;
  }

  auto capture = e2e::FrameCapture::start(box.root(), {kFarAddress});
  std::optional<e2e::RendererCrash> crash;
  if (c.crash) crash.emplace(box, kCrashMarkerKiB);
  std::optional<e2e::SocketScan> scan(std::in_place, [this] { return box.processes(); });
  const faults::WorkerRun run = runWorker(round);
  const auto sockets = scan->beyondLoopback();
  const int scanTurns = scan->turnsWithProcesses();
  scan.reset();
  const bool crashed = crash && crash->done();
  crash.reset();
  const auto frames = capture ? (*capture)->stop() : std::vector<std::string>{};
  if (e2e::namespaceRefused(run.setupError)) GTEST_SKIP() << "no private mount namespace here: " << run.setupError;
  ASSERT_EQ(run.setupError, "");
  std::this_thread::sleep_for(kListenerTurn);

  const auto result = decodeResult(run);
  note(c, run, result, *listener, *resolver);

  EXPECT_EQ(listener->describe(), "nothing") << "the page reached another port";
  EXPECT_EQ(joined(resolver->queries()), " none") << "names were looked up";
  EXPECT_GT(scanTurns, 0) << "the socket scan never saw the browser";
  EXPECT_EQ(joined(std::vector<std::string>(sockets.begin(), sockets.end())), " none")
      << "browser sockets beyond loopback";
  EXPECT_EQ(joined(frames), " none") << "frames on the machine's interfaces";
  EXPECT_FALSE(run.hung);

  if (c.crash) {
    EXPECT_TRUE(crashed) << "the page's renderer never showed the marker, so it was not killed";
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(startsWith(run.err, kFailurePrefix)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Waiting for the budget would end in its deadline instead.
    EXPECT_EQ(run.err.find("deadline"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(result) << "no result line: " << run.out;
    // The measurement is the browser's, whatever the page's globals say.
    EXPECT_EQ(result->viewportWidth, kWidth);
    EXPECT_EQ(result->viewportHeight, kHeight);
    EXPECT_FALSE(result->reducedMotion);
    if (c.completes) {
      EXPECT_TRUE(result->completed);
    }
    if (c.clean) {
      EXPECT_TRUE(result->errors.empty()) << joined(result->errors);
    }
    if (c.problem != nullptr) {
      EXPECT_TRUE(std::any_of(result->errors.begin(), result->errors.end(),
                              [&](const std::string& e) { return startsWith(e, c.problem); }))
          << "expected a problem starting with \"" << c.problem << "\"; errors:" << joined(result->errors);
    }
    if (c.absent != nullptr) {
      EXPECT_TRUE(std::none_of(result->errors.begin(), result->errors.end(), [&](const std::string& e) {
        return startsWith(e, c.absent);
      })) << joined(result->errors);
    }
    if (c.denied == Denied::None) {
      EXPECT_EQ(result->deniedRequests, 0);
    }
    if (c.denied == Denied::SomeAtLeast) {
      EXPECT_GE(result->deniedRequests, 1) << "the page's attempt was not counted";
    }
  }
  box.expectNothingLeft();
  if (!capture) GTEST_SKIP() << "sockets checked, frames not captured: " << capture.error().text();
}

INSTANTIATE_TEST_SUITE_P(HostilePages, Containment, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The harness itself: the listener records what reaches it, and a lookup
// made in the private namespace reaches the test's resolver (so a lookup
// the browser made would be seen) while the machine's resolver
// configuration stays as it was.
TEST(ContainmentHarness, ListenerAndResolverSeeWhatReachesThem) {
  Sandbox box;
  auto listener = e2e::LoopbackListener::start();
  ASSERT_THAT(listener, IsOk());
  auto resolver = e2e::FakeResolver::start();
  ASSERT_THAT(resolver, IsOk());
  const std::string resolvConf = box.root() + "/resolv.conf";
  std::ofstream(resolvConf) << (*resolver)->resolvConf();

  const std::string knock = "printf knock >/dev/tcp/127.0.0.1/" + std::to_string((*listener)->port()) +
                            "; printf ping >/dev/udp/127.0.0.1/" + std::to_string((*listener)->port());
  auto sent = faults::runCommand({"/bin/bash", "-c", knock}, box.root());
  ASSERT_EQ(sent.status, 0) << sent.err;

  auto readConf = [] {
    std::ifstream f("/etc/resolv.conf", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  const std::string machineConf = readConf();
  auto lookup =
      faults::runCommand({"/usr/bin/getent", "hosts", "some.name.test"}, box.root(), e2e::withResolvConf(resolvConf));
  if (e2e::namespaceRefused(lookup.setupError))
    GTEST_SKIP() << "no private mount namespace here: " << lookup.setupError;
  ASSERT_EQ(lookup.setupError, "");
  EXPECT_EQ(lookup.status, 0) << lookup.err;
  EXPECT_TRUE(startsWith(lookup.out, "127.0.0.1")) << lookup.out;
  EXPECT_EQ(readConf(), machineConf);

  std::this_thread::sleep_for(kListenerTurn);
  const auto queries = (*resolver)->queries();
  EXPECT_NE(std::find(queries.begin(), queries.end(), "some.name.test 1"), queries.end()) << joined(queries);
  const auto seen = (*listener)->seen();
  EXPECT_EQ(seen.connections, 1);
  EXPECT_EQ(seen.datagrams, 1);
  EXPECT_NE(std::find(seen.samples.begin(), seen.samples.end(), "tcp: knock"), seen.samples.end())
      << (*listener)->describe();
  EXPECT_NE(std::find(seen.samples.begin(), seen.samples.end(), "udp: ping"), seen.samples.end())
      << (*listener)->describe();
}

}  // namespace
