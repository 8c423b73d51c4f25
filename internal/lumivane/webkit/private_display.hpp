#pragma once
// A private X display for the WebKit helper: Xvfb in a process group of its
// own, listening on its local socket only, with an authorization cookie kept
// in a private folder. Xvfb picks a free display number itself (the number
// arrives on a pipe), so two workers never race for one. Ending it removes
// its lock and socket in /tmp, which an Xvfb killed hard would leave.
#include <chrono>
#include <string>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"

namespace lumivane {

struct DisplayOptions {
  std::string xvfbPath = "/usr/bin/Xvfb";
  std::string privateDir;  // an existing folder only this worker uses
  int width = 0;           // the screen in device pixels
  int height = 0;
  std::chrono::milliseconds startDeadline{20000};
};

extern const platform::Error ErrDisplay;  // "private display did not start"

class PrivateDisplay {
 public:
  static platform::Result<PrivateDisplay> start(const platform::Context& ctx, const DisplayOptions& options);

  PrivateDisplay() = default;
  PrivateDisplay(PrivateDisplay&&) noexcept = default;
  PrivateDisplay& operator=(PrivateDisplay&& o) noexcept;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() { close(); }

  // ":<n>"
  std::string name() const { return ":" + std::to_string(number_); }
  int number() const { return number_; }
  const std::string& authFile() const { return authFile_; }
  pid_t pid() const { return server_.pid(); }

  // SIGTERM, a bounded wait, SIGKILL, then the lock and socket go if the
  // server left them. Safe to call twice.
  void close();

 private:
  platform::Process server_;
  int number_ = -1;
  std::string authFile_;
};

// The lock file and socket of display `number` that Xvfb makes in /tmp.
std::string displayLockPath(int number);
std::string displaySocketPath(int number);

}  // namespace lumivane
