/*
 * Opens files beneath a directory held by descriptor and leaves the confinement to the kernel's
 * openat2, so no path is checked by hand. Reading a whole file goes through the same open and then
 * judges the descriptor it got.
 */
#include "platform/confined_dir.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io.hpp"

namespace platform {
namespace {

// The kernel answers EAGAIN when a rename or mount raced with a confined
// lookup; a few retries settle it, and an endless race ends in the error.
constexpr int kRaceRetries = 8;

}  // namespace

// The path itself may lead through symbolic links; confinement starts at the directory it reaches.
Result<ConfinedDir> ConfinedDir::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(systemError("open " + path, errno));
  return ConfinedDir(std::move(fd));
}

Result<UniqueFd> ConfinedDir::openReadOnly(std::string_view relative) const {
  // Holds for a default-constructed object and after close().
  if (!dir_) return fail(systemError("open beneath directory", EBADF));
  std::string name(relative);
  // An embedded NUL would silently shorten the name the kernel sees.
  if (name.find('\0') != std::string::npos) return fail(systemError("open " + name, EINVAL));
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Magic links are the /proc kind, which jump to an object without walking a path.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, dir_.get(), name.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int e = errno;
    // EINTR is retried without limit, EAGAIN only while `attempt` is below 8; both advance the
    // same counter.
    if (e == EINTR || (e == EAGAIN && attempt < kRaceRetries)) continue;
    return fail(systemError("open " + name, e));
  }
}

Result<std::string> ConfinedDir::readRegularFile(std::string_view relative, std::size_t cap) const {
  LV_ASSIGN_OR_RETURN(const UniqueFd fd, openReadOnly(relative));
  const std::string name(relative);
  struct stat st {};
  // Asks the descriptor, not the name, so the file checked is the file read even if the name is
  // replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return fail(systemError("stat " + name, errno));
  if (!S_ISREG(st.st_mode)) return fail(name + ": not a regular file");
  const std::string tooLarge = name + ": over " + std::to_string(cap) + " bytes";
  if (static_cast<std::size_t>(st.st_size) > cap) return fail(tooLarge);
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n < 0) return fail(systemError("read " + name, errno));
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    // Catches a file that grew after fstat, or whose reported size was too small.
    if (bytes.size() > cap) return fail(tooLarge);
  }
}

}  // namespace platform
