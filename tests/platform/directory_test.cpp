/*
 * Checks that a directory stream lists every entry, whether opened by path or built from an open
 * descriptor, and who owns that descriptor afterwards. A successful adopt() empties the caller's
 * UniqueFd; a refused one leaves it untouched.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "platform/directory.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

// A null entry marks the end. An error also ends the loop, so a failed read shows up as a set with
// names missing. The stream is read to its end, so call this once per Directory.
std::set<std::string> names(Directory& d) {
  std::set<std::string> out;
  for (;;) {
    auto e = d.next();
    if (!e || *e == nullptr) break;
    out.insert((*e)->d_name);
  }
  return out;
}

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = TempDir::create(tempDirectory(), "directory-test-");
    ASSERT_TRUE(t.has_value());
    tmp_ = std::move(*t);
    ASSERT_TRUE(writeFilePrivate(tmp_.path() + "/a", "1").has_value());
    ASSERT_EQ(::mkdir((tmp_.path() + "/b").c_str(), 0700), 0);
  }
  TempDir tmp_;
};

TEST_F(DirectoryTest, ListsEveryEntryByPathOrByDescriptor) {
  const std::set<std::string> want{".", "..", "a", "b"};
  auto byPath = Directory::open(tmp_.path());
  ASSERT_TRUE(byPath.has_value());
  EXPECT_EQ(names(*byPath), want);

  UniqueFd fd(::open(tmp_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  auto adopted = Directory::adopt(fd);
  ASSERT_TRUE(adopted.has_value());
  EXPECT_FALSE(fd);  // the stream owns the descriptor now
  struct stat st {};
  // Looks up "b" relative to the stream's descriptor, which shows that the adopted descriptor is
  // still open and usable.
  EXPECT_EQ(::fstatat(adopted->fd(), "b", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(names(*adopted), want);
}

TEST_F(DirectoryTest, RefusalsLeaveTheDescriptorWithTheCaller) {
  EXPECT_FALSE(Directory::open(tmp_.path() + "/missing").has_value());
  EXPECT_FALSE(Directory::open(tmp_.path() + "/a").has_value());
  UniqueFd file(::open((tmp_.path() + "/a").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  // The descriptor is valid but belongs to a regular file, so the refusal comes from its type.
  EXPECT_FALSE(Directory::adopt(file).has_value());
  EXPECT_TRUE(file);
}

}  // namespace
}  // namespace platform
