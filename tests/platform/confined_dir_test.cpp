/*
 * Checks that a ConfinedDir opens files beneath its root and refuses names or links that lead out
 * of it. Each test gets a fresh root with one file inside, and a second file beside the root that
 * must stay out of reach. The two files hold different text, so a test can tell which one was
 * opened.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/confined_dir.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

class ConfinedDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = TempDir::create(tempDirectory(), "confined-test-");
    ASSERT_TRUE(t.has_value());
    tmp_ = std::move(*t);
    root_ = tmp_.path() + "/root";
    ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_ + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(writeFilePrivate(root_ + "/sub/file.txt", "inside").has_value());
    ASSERT_TRUE(writeFilePrivate(tmp_.path() + "/secret.txt", "outside").has_value());
  }

  // One read is enough for the short texts used here; a failed read gives an empty string, which
  // then fails the comparison.
  std::string read(const UniqueFd& fd) {
    char buf[64];
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  TempDir tmp_;
  std::string root_;
};

TEST_F(ConfinedDirTest, OpensBeneathAndFollowsLinksThatStayInside) {
  ASSERT_EQ(::symlink("sub/file.txt", (root_ + "/link").c_str()), 0);
  // Climbs from sub to the root and down again, so the path holds ".." without ever leaving the
  // root.
  ASSERT_EQ(::symlink("../sub/file.txt", (root_ + "/sub/up-and-back").c_str()), 0);
  auto dir = ConfinedDir::open(root_);
  ASSERT_TRUE(dir.has_value());
  for (const char* name : {"sub/file.txt", "link", "sub/up-and-back"}) {
    auto fd = dir->openReadOnly(name);
    ASSERT_TRUE(fd.has_value()) << name;
    EXPECT_EQ(read(*fd), "inside") << name;
  }
}

TEST_F(ConfinedDirTest, RefusesEveryWayOut) {
  ASSERT_EQ(::symlink("../secret.txt", (root_ + "/relative-out").c_str()), 0);
  ASSERT_EQ(::symlink((tmp_.path() + "/secret.txt").c_str(), (root_ + "/absolute-out").c_str()), 0);
  // Absolute links are refused even when they point back inside.
  ASSERT_EQ(::symlink((root_ + "/sub/file.txt").c_str(), (root_ + "/absolute-in").c_str()), 0);
  // This link alone only reaches the root; it is the ".." after it in
  // "sub/parent-dir/../secret.txt" that steps outside. Judging the name as plain text would cancel
  // the two parts and miss that.
  ASSERT_EQ(::symlink("..", (root_ + "/sub/parent-dir").c_str()), 0);
  auto dir = ConfinedDir::open(root_);
  ASSERT_TRUE(dir.has_value());
  for (const char* name : {"../secret.txt", "sub/../../secret.txt", "relative-out", "absolute-out", "absolute-in",
                           "sub/parent-dir/../secret.txt", "/etc/hostname", "missing"}) {
    EXPECT_FALSE(dir->openReadOnly(name).has_value()) << name;
  }
  // The length of 14 keeps the NUL and the "x" behind it. Cut at the NUL, the name would be the 12
  // characters of a file that exists, and the open would succeed.
  EXPECT_FALSE(dir->openReadOnly(std::string("sub/file.txt\0x", 14)).has_value());
}

// A plain blocking read-only open of a FIFO waits until some process opens it for writing. Nobody
// does here, so such an open would hang the test.
TEST_F(ConfinedDirTest, FifoOpensWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
  auto dir = ConfinedDir::open(root_);
  ASSERT_TRUE(dir.has_value());
  auto fd = dir->openReadOnly("pipe");
  ASSERT_TRUE(fd.has_value());
  struct stat st {};
  ASSERT_EQ(::fstat(fd->get(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ConfinedDirTest, OpenFailsForMissingDirectoryAndAfterClose) {
  EXPECT_FALSE(ConfinedDir::open(root_ + "/nope").has_value());
  // A regular file cannot serve as the root, even though it exists and can be read.
  EXPECT_FALSE(ConfinedDir::open(root_ + "/sub/file.txt").has_value());
  auto dir = ConfinedDir::open(root_);
  ASSERT_TRUE(dir.has_value());
  dir->close();
  // The same name opens in the first test, so only the close can explain the refusal.
  EXPECT_FALSE(dir->openReadOnly("sub/file.txt").has_value());
}

}  // namespace
}  // namespace platform
