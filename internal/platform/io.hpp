#pragma once
// read(2), pread(2) and write(2) with interrupted calls (EINTR) retried.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// As read(2) and pread(2), except that a call interrupted by a signal is
// repeated: -1 with errno set for every other failure.
ssize_t readSome(int fd, void* buf, std::size_t size);
ssize_t preadSome(int fd, void* buf, std::size_t size, off_t offset);

// Writes every byte, repeating short and interrupted writes. Gives 0, or the
// errno of the write that failed (callers word the error themselves, and some
// must act on EPIPE).
int writeAll(int fd, std::string_view bytes);

// Copies from `from`'s offset to `to`'s until end of file or `limit` bytes,
// in the kernel where the two file systems allow it (copy_file_range(2)),
// else through a buffer. Between regular files the holes of a sparse file
// stay holes, and the copy ends at the size the file had when it began.
// Both offsets end past what was copied. The bytes copied, or -1 with errno
// set.
std::int64_t copyAtMost(int from, int to, std::int64_t limit);

}  // namespace platform
