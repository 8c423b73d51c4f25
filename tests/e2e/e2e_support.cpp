/*
 * Gives each test a folder of its own and points the process's TMPDIR into it, so a browser
 * started by the worker puts its profile there. That path then appears in the browser's command
 * line, which is how the process searches over /proc tell this sandbox's browser from others. A
 * test packs a round with work(), stores it with writeWork(), runs the worker, and calls
 * expectNothingLeft() once the worker has exited, since that check looks once and does not wait.
 */
#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumivane/workorder/workorder_build.hpp"
#include "support/round_fixture.hpp"

namespace e2e {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  auto d = platform::TempDir::create(platform::tempDirectory(), "lumivane-e2e-");
  if (!d) throw std::runtime_error(d.error().text());
  dir_ = std::move(*d);
  fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", frontend(), fs::copy_options::recursive);
  fs::create_directory(output());
  fs::create_directory(tmp());
  // The old value is copied before setenv, which may invalidate getenv's pointer. The flag keeps
  // an unset TMPDIR apart from an empty one, so the destructor restores either exactly.
  if (const char* t = std::getenv("TMPDIR")) {
    hadTmpdir_ = true;
    oldTmpdir_ = t;
  }
  ::setenv("TMPDIR", tmp().c_str(), 1);
}

Sandbox::~Sandbox() {
  if (hadTmpdir_) {
    ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

lumivane::Work Sandbox::work(const RoundSpec& round) const {
  const std::string bookPath = root() + "/book.json";
  // The temporary stream closes at the end of this statement, so the book is complete on disk
  // before buildWork is given its path.
  std::ofstream(bookPath, std::ios::binary) << roundfixture::bookText(round.events);
  lumivane::workorder::Request req;
  req.frontendDir = frontend();
  req.entry = round.entry;
  req.bookPath = bookPath;
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection();
  auto profile = roundfixture::sampleProfile();
  profile.width = round.width;
  profile.height = round.height;
  profile.reducedMotion = round.reducedMotion;
  profile.actions = round.actions;
  req.scenario.profile = profile;
  req.timeoutMs = round.timeoutMs;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) throw std::runtime_error(built.error().text());
  return built->work;
}

std::string Sandbox::writeWork(const lumivane::Work& w) const {
  const std::string path = root() + "/work.json";
  auto r = lumivane::workorder::writeWork(path, w);
  if (!r) throw std::runtime_error(r.error().text());
  return path;
}

namespace {
std::string cmdline(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  // Arguments in /proc are separated by NUL bytes. A process that has already gone yields an empty
  // string, which matches no marker.
  for (auto& c : s) {
    if (c == '\0') c = ' ';
  }
  return s;
}

template <class Pred>
std::vector<int> scanProcesses(Pred pred) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    // Only all-digit entries are processes: "1234" passes, "self" is skipped, and stoi below gets
    // digits only.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cl = cmdline(pid);
    if (pred(cl)) out.push_back(std::stoi(pid));
  }
  return out;
}
}  // namespace

std::vector<int> Sandbox::processes() const {
  const std::string marker = tmp();
  return scanProcesses([&](const std::string& cl) { return cl.find(marker) != std::string::npos; });
}

std::optional<int> Sandbox::browserMain() const {
  const std::string marker = "--user-data-dir=" + tmp();
  auto found = scanProcesses([&](const std::string& cl) {
    // Chromium's helper processes carry --type=, so its absence singles out the main one. The
    // marker stops at tmp(), so the profile folder's name need not be known.
    return cl.find(marker) != std::string::npos && cl.find("--remote-debugging-pipe") != std::string::npos &&
           cl.find("--type=") == std::string::npos;
  });
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<std::string> Sandbox::leftoverTemp() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp(), ec)) out.push_back(e.path().string());
  return out;
}

void Sandbox::expectNothingLeft() const {
  EXPECT_TRUE(processes().empty()) << "browser processes left";
  EXPECT_TRUE(leftoverTemp().empty()) << "profile or lock directory left: " << ::testing::PrintToString(leftoverTemp());
}

}  // namespace e2e
