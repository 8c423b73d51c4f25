/*
 * Checks the read and write helpers over a pipe, and how each one reports failure.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd.hpp"
#include "platform/io.hpp"

namespace platform {
namespace {

// If pipe2 fails both ends stay empty, so each test checks p.read first.
struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read.reset(fds[0]);
      write.reset(fds[1]);
    }
  }
};

TEST(Io, WriteAllThenReadSomeCarryEveryByte) {
  Pipe p;
  ASSERT_TRUE(p.read);
  const std::string data(1000, 'x');
  ASSERT_EQ(writeAll(p.write.get(), data), 0);
  // Without this close the read loop would never see end of file and would block after the last
  // byte.
  p.write.reset();
  std::string got;
  char buf[256];
  for (ssize_t n; (n = readSome(p.read.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, data);
}

TEST(Io, FailuresGiveTheSystemError) {
  Pipe p;
  ASSERT_TRUE(p.read);
  char buf[4];
  EXPECT_EQ(readSome(-1, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(preadSome(p.read.get(), buf, sizeof buf, 0), -1);  // a pipe cannot seek
  EXPECT_EQ(errno, ESPIPE);
  // writeAll returns the error number itself, while the readers return -1 and set errno.
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0);  // nothing to write, nothing attempted
}

}  // namespace
}  // namespace platform
