#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd.hpp"
#include "platform/files.hpp"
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

// From a file (copied in the kernel) or a pipe (through a buffer): never
// more than the limit, which is how a reader tells a file that grew past it.
TEST(Io, CopyAtMostStopsAtTheLimitOrTheEnd) {
  auto dir = TempDir::create(tempDirectory(), "io-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string data(3 << 20, 'y');  // more than one chunk
  const std::string source = dir->path() + "/source";
  ASSERT_TRUE(writeFilePrivate(source, data).has_value());
  struct Case {
    const char* name;
    std::int64_t limit;
    std::int64_t copied;
  } cases[] = {
      {"to the end", static_cast<std::int64_t>(data.size()) + 1, static_cast<std::int64_t>(data.size())},
      {"exactly all", static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(data.size())},
      {"cut at the limit", 1000, 1000},
      {"nothing", 0, 0},
  };
  for (const bool fromPipe : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromPipe ? " from a pipe" : " from a file"));
      UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      Pipe p;
      if (fromPipe) {
        // Room for the whole input, so writing it all first never blocks.
        ASSERT_GE(::fcntl(p.write.get(), F_SETPIPE_SZ, 1 << 20), 0);
        from = std::move(p.read);
      }
      const std::string target = dir->path() + "/target";
      UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(from && to);
      std::int64_t copied = 0;
      if (fromPipe) {
        const std::string small = data.substr(0, 1 << 19);
        ASSERT_EQ(writeAll(p.write.get(), small), 0);
        p.write.reset();
        copied = copyAtMost(from.get(), to.get(), c.limit);
        EXPECT_EQ(copied, std::min<std::int64_t>(c.limit, static_cast<std::int64_t>(small.size())));
      } else {
        copied = copyAtMost(from.get(), to.get(), c.limit);
        EXPECT_EQ(copied, c.copied);
      }
      to.reset();
      EXPECT_EQ(readFileCapped(target, data.size() + 1).value_or("?"),
                data.substr(0, static_cast<std::size_t>(copied)));
    }
  }
  EXPECT_EQ(copyAtMost(-1, -1, 10), -1);
}

// A sparse file (a frame a faulty run padded to tens of megabytes, say)
// copied as it is: its bytes all there, its holes still holes, whether the
// hole is inside it or at its end, and whatever the limit cuts.
TEST(Io, CopyAtMostKeepsHolesHoles) {
  auto dir = TempDir::create(tempDirectory(), "io-test-");
  ASSERT_TRUE(dir.has_value());
  constexpr off_t kSize = 64 << 20;
  const std::string head = "head of the file", tail = "its tail";
  const std::string source = dir->path() + "/sparse";
  {
    UniqueFd fd(::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), kSize / 2), static_cast<ssize_t>(tail.size()));
    ASSERT_EQ(::ftruncate(fd.get(), kSize), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";
  struct Case {
    const char* name;
    std::int64_t limit;
  } cases[] = {{"whole", kSize + 1}, {"cut inside the hole", kSize / 4}, {"cut in the tail", kSize / 2 + 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir->path() + "/copy";
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(from && to);
    const std::int64_t want = std::min<std::int64_t>(c.limit, kSize);
    EXPECT_EQ(copyAtMost(from.get(), to.get(), c.limit), want);
    EXPECT_EQ(::lseek(to.get(), 0, SEEK_CUR), want);
    to.reset();
    const auto copied = readFileCapped(target, kSize + 1);
    const auto original = readFileCapped(source, static_cast<std::size_t>(want));
    ASSERT_TRUE(copied.has_value() && original.has_value());
    EXPECT_TRUE(*copied == *original);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled";
  }
}

}  // namespace
}  // namespace platform
