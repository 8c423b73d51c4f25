/*
 * Runs one tcpdump per network interface that is up and not loopback, and returns the lines they
 * print. start() launches the processes with their output going to files, then polls their
 * standard error until each reports that it is listening. stop() ends them and gathers the files
 * into frames_, which later calls return unchanged. Traffic should begin only after start() has
 * succeeded, or early frames may be missed.
 */
#include "frame_capture.hpp"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/fd.hpp"

namespace e2e {

namespace {

constexpr const char* kTcpdump = "/usr/bin/tcpdump";
constexpr const char* kListening = "listening on";
// One deadline for all interfaces together, not ten seconds for each.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);
// Frames already sent are delivered to the capture well within this.
constexpr auto kDrain = std::chrono::milliseconds(500);

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::set<std::string> interfacesBeyondLoopback() {
  std::set<std::string> out;
  ifaddrs* all = nullptr;
  // A failed query looks like an empty list, which start() reports as having no interface.
  if (::getifaddrs(&all) != 0) return out;
  for (ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
    // getifaddrs lists an interface once per address; the set reduces that to one entry, and so to
    // one capture.
    if ((i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0) out.insert(i->ifa_name);
  }
  ::freeifaddrs(all);
  return out;
}

std::string filterFor(const std::vector<std::string>& targets) {
  // Multicast DNS, IGMP, and MLD reports (ICMPv6 types 131, 143).
  std::string f = "udp port 5353 or igmp or (icmp6 and (ip6[40] == 131 or ip6[40] == 143))";
  for (const auto& t : targets) f += " or host " + t;
  return f;
}

// tcpdump's first line on standard error is a note that starts like its
// errors do.
bool refused(const std::string& err) {
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // A line with the "tcpdump: " prefix counts as an error unless it is the harmless note about
    // verbose output.
    if (line.rfind("tcpdump: ", 0) == 0 && line.find("verbose output suppressed") == std::string::npos) return true;
  }
  return false;
}

}  // namespace

platform::Result<std::unique_ptr<FrameCapture>> FrameCapture::start(const std::string& dir,
                                                                    const std::vector<std::string>& targets) {
  if (::access(kTcpdump, X_OK) != 0) return platform::fail("tcpdump is not installed (scripts/setup installs it)");
  const auto interfaces = interfacesBeyondLoopback();
  if (interfaces.empty()) return platform::fail("no interface beyond loopback is up");
  // Created before any process is spawned, so that an early return below destroys it and its
  // destructor ends the captures already running.
  std::unique_ptr<FrameCapture> c(new FrameCapture());
  LV_ASSIGN_OR_RETURN(c->dir_, platform::TempDir::create(dir, "capture-"));
  std::vector<std::string> errors;
  for (const auto& name : interfaces) {
    const std::string out = c->dir_.path() + "/" + name + ".out";
    const std::string err = c->dir_.path() + "/" + name + ".err";
    // Files instead of pipes: nobody reads during the run, and a full pipe would block tcpdump.
    platform::UniqueFd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    platform::UniqueFd errFd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!outFd || !errFd) return platform::fail("cannot create the capture's files");
    platform::SpawnOptions o;
    o.path = kTcpdump;
    // -n suppresses name lookups, which would add DNS traffic of tcpdump's own. -l flushes after
    // each line, and immediate mode passes frames on without buffering them.
    o.argv = {kTcpdump, "-i", name, "-n", "-l", "--immediate-mode", filterFor(targets)};
    o.env = {"PATH=/usr/bin:/bin"};
    o.stdoutFd = outFd.get();
    o.stderrFd = errFd.get();
    LV_ASSIGN_OR_RETURN(auto p, platform::Process::spawn(o));
    c->captures_.push_back(std::move(p));
    c->outputs_.push_back(out);
    errors.push_back(err);
  }
  const auto giveUp = std::chrono::steady_clock::now() + kStartWait;
  for (const auto& err : errors) {
    for (;;) {
      const std::string text = readText(err);
      // Checked before the failure tests, so a capture that is listening counts as started even if
      // its text also holds a warning or the deadline has just passed.
      if (text.find(kListening) != std::string::npos) break;
      if (std::chrono::steady_clock::now() >= giveUp || refused(text)) {
        return platform::fail("capture refused: " + (text.empty() ? std::string("no answer from tcpdump") : text));
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  return c;
}

// The order matters: wait for late frames, end the processes, then read. Waiting for each process
// to exit means its file is complete when it is read.
std::vector<std::string> FrameCapture::stop() {
  if (stopped_) return frames_;
  stopped_ = true;
  std::this_thread::sleep_for(kDrain);
  for (auto& p : captures_) {
    ::kill(p.pid(), SIGTERM);
    (void)p.wait();
  }
  // Lines come grouped by interface, so their order is not chronological across interfaces.
  for (const auto& out : outputs_) {
    std::istringstream in(readText(out));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) frames_.push_back(line);
    }
  }
  return frames_;
}

// Runs before the members are destroyed, so the processes are gone before dir_, which holds their
// files. After an explicit stop() it does nothing more.
FrameCapture::~FrameCapture() { stop(); }

}  // namespace e2e
