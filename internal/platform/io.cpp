/*
 * Wraps the POSIX read, pread and write calls so that a signal arriving mid-call does not reach
 * callers as an error.
 */
#include "platform/io.hpp"

#include <unistd.h>

#include <cerrno>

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
    // A write may take only part of the bytes, so the next round continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace platform
