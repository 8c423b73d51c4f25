#pragma once
// The end-to-end harness: a private copy of the fixture game, a work order
// packed from it, the real worker against the real Chromium, and the checks
// that nothing is left behind.
#include <optional>
#include <set>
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
  // Entries left in tmp/.
  std::vector<std::string> leftoverTemp() const;
  // Browser entries in /tmp that appeared since the sandbox was made.
  std::vector<std::string> newBrowserTempEntries() const;
  // Test expectations that no browser process, profile or entry of the
  // browser's in /tmp is left.
  void expectNothingLeft() const;

 private:
  platform::TempDir dir_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
  std::set<std::string> browserTempBefore_;
};

// What a browser may put in /tmp whatever TMPDIR says: its lock directories
// ("org.chromium.Chromium.*") and the audio client's runtime folders
// ("pulse-*"). The machine is shared, so a test compares a snapshot from
// before its runs with one from after.
std::set<std::string> browserTempEntries();

// The entries of browserTempEntries() not in `before`.
std::vector<std::string> newBrowserTempEntries(const std::set<std::string>& before);

}  // namespace e2e
