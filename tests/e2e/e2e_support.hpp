#pragma once
// The end-to-end harness: a private copy of the fixture game, a work order
// packed from it, the real worker against the real Chromium, and the checks
// that nothing is left behind.
#include <optional>
#include <string>
#include <vector>

#include "lumivane/work/types.hpp"
#include "platform/files.hpp"

namespace e2e {

inline constexpr const char* kBrowser = "/usr/bin/chromium";

struct RoundSpec {
  std::string entry = "index.html";
  std::size_t events = 5;
  std::vector<std::string> actions;
  std::int64_t width = 1280;
  std::int64_t height = 720;
  bool reducedMotion = false;
  std::int64_t timeoutMs = 30000;
};

class Sandbox {
 public:
  // Copies the fixture game and creates output/ and tmp/ (the browser
  // profile's parent, made the process's TMPDIR).
  Sandbox();
  ~Sandbox();

  const std::string& root() const { return dir_.path(); }
  std::string frontend() const { return root() + "/frontend"; }
  std::string output() const { return root() + "/output"; }
  std::string tmp() const { return root() + "/tmp"; }

  // Packs a work order for the fixture game and a book of round.events events.
  lumivane::Work work(const RoundSpec& round) const;
  // Writes it to <root>/work.json and gives the path.
  std::string writeWork(const lumivane::Work& w) const;

  // Processes whose command line mentions this sandbox (the browser and its
  // helpers run with their profile inside it).
  std::vector<int> processes() const;
  // The browser's main process (the one started with --remote-debugging-pipe), if running.
  std::optional<int> browserMain() const;
  // Entries left in tmp/: the profile, and beside it the browser's lock
  // directory (the browser's TMPDIR is the profile's folder), so another
  // browser on the machine never shows here.
  std::vector<std::string> leftoverTemp() const;
  // Test expectations that no browser process, profile or lock directory is left.
  void expectNothingLeft() const;

 private:
  platform::TempDir dir_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

}  // namespace e2e
