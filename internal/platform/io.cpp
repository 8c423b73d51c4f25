#include "platform/io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace platform {

ssize_t readSome(int fd, void* buf, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t preadSome(int fd, void* buf, std::size_t size, off_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buf, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::int64_t copyAtMost(int from, int to, std::int64_t limit) {
  constexpr std::int64_t kChunk = 1 << 20;
  std::int64_t copied = 0;
  // The kernel copies page to page, without the bytes passing through here;
  // it refuses some pairs of file systems (EXDEV on older kernels), files
  // that are not regular ones, and a container's syscall filter may answer
  // EPERM or ENOSYS for it.
  while (copied < limit) {
    const ssize_t n =
        ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(std::min(kChunk, limit - copied)), 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) return copied;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return -1;
    break;
  }
  if (copied == limit) return copied;
  auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  while (copied < limit) {
    const ssize_t n = readSome(from, buf.get(), static_cast<std::size_t>(std::min(kChunk, limit - copied)));
    if (n < 0) return -1;
    if (n == 0) break;
    if (const int e = writeAll(to, {buf.get(), static_cast<std::size_t>(n)}); e != 0) {
      errno = e;
      return -1;
    }
    copied += n;
  }
  return copied;
}

}  // namespace platform
