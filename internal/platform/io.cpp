#include "platform/io.hpp"

#include <sys/stat.h>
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
    // A write may take only part of the bytes, so the next round continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// `length` bytes from `from` at `in` to `to` at `out`, in the kernel where
// it allows (copy_file_range(2)), else through a buffer. The bytes copied,
// fewer at end of file, or -1 with errno set.
std::int64_t copyRange(int from, off_t in, int to, off_t out, std::int64_t length) {
  constexpr std::int64_t kChunk = 1 << 20;
  std::int64_t copied = 0;
  // The kernel copies page to page, without the bytes passing through here;
  // it refuses some pairs of file systems (EXDEV on older kernels), and a
  // container's syscall filter may answer EPERM or ENOSYS for it.
  while (copied < length) {
    loff_t inAt = in + copied, outAt = out + copied;
    const ssize_t n =
        ::copy_file_range(from, &inAt, to, &outAt, static_cast<std::size_t>(std::min(kChunk, length - copied)), 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) return copied;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return -1;
    break;
  }
  auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  while (copied < length) {
    const ssize_t n =
        preadSome(from, buf.get(), static_cast<std::size_t>(std::min(kChunk, length - copied)), in + copied);
    if (n < 0) return -1;
    if (n == 0) break;
    for (std::int64_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buf.get() + done, static_cast<std::size_t>(n - done), out + copied + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return -1;
      done += w;
    }
    copied += n;
  }
  return copied;
}

// A stream (a pipe, a socket) copied through a buffer from its offset.
std::int64_t copyStream(int from, int to, std::int64_t limit) {
  constexpr std::int64_t kChunk = 1 << 20;
  std::int64_t copied = 0;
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

}  // namespace

std::int64_t copyAtMost(int from, int to, std::int64_t limit) {
  struct stat in {
  }, out{};
  const off_t start = ::lseek(from, 0, SEEK_CUR), target = ::lseek(to, 0, SEEK_CUR);
  if (::fstat(from, &in) != 0 || ::fstat(to, &out) != 0) return -1;
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode) || start < 0 || target < 0) {
    return copyStream(from, to, limit);
  }
  // File to file: only the ranges that hold data are copied, so a hole
  // stays a hole (copy_file_range alone fills them on most file systems).
  // What lies past the size the file had when the copy began is not copied.
  const off_t end = start + std::min<std::int64_t>(limit, std::max<off_t>(in.st_size - start, 0));
  for (off_t at = start; at < end;) {
    off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    off_t hole = data < 0 ? -1 : ::lseek(from, data, SEEK_HOLE);
    // A file system that cannot tell holes apart holds data throughout.
    if (data < 0 || hole < 0) {
      if (errno != EINVAL && errno != EOPNOTSUPP) return -1;
      data = at;
      hole = end;
    }
    if (data >= end) break;
    hole = std::min(hole, end);
    const std::int64_t n = copyRange(from, data, to, target + (data - start), hole - data);
    if (n < 0) return -1;
    if (n < hole - data) {
      // The file shrank while it was copied: it ends here.
      const off_t cut = data + n;
      if (::lseek(from, cut, SEEK_SET) < 0 || ::lseek(to, target + (cut - start), SEEK_SET) < 0) return -1;
      return cut - start;
    }
    at = hole;
  }
  // A hole at the end has no data to copy: the copy is given its length.
  const off_t copyEnd = target + (end - start);
  if (out.st_size < copyEnd && ::ftruncate(to, copyEnd) != 0) return -1;
  if (::lseek(from, end, SEEK_SET) < 0 || ::lseek(to, copyEnd, SEEK_SET) < 0) return -1;
  return end - start;
}

}  // namespace platform
