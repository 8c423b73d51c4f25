#include "platform/confined_dir.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The kernel answers EAGAIN when a rename or mount raced with a confined
// lookup; a few retries settle it, and an endless race ends in the error.
constexpr int kRaceRetries = 8;

}  // namespace

Result<ConfinedDir> ConfinedDir::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(systemError("open " + path, errno));
  return ConfinedDir(std::move(fd));
}

Result<UniqueFd> ConfinedDir::openReadOnly(std::string_view relative) const {
  if (!dir_) return fail(systemError("open beneath directory", EBADF));
  std::string name(relative);
  // An embedded NUL would silently shorten the name the kernel sees.
  if (name.find('\0') != std::string::npos) return fail(systemError("open " + name, EINVAL));
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, dir_.get(), name.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int e = errno;
    if (e == EINTR || (e == EAGAIN && attempt < kRaceRetries)) continue;
    return fail(systemError("open " + name, e));
  }
}

}  // namespace platform
