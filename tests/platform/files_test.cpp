// Capped reads of files another process may or may not have written.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Files, ReadOrEmptyGivesTheBytesOrNothing) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "files-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string path = dir->path() + "/f.txt";
  ASSERT_TRUE(platform::writeFilePrivate(path, "twelve bytes"));
  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    std::string want;
  };
  const Case cases[] = {
      {"whole file", path, 64, "twelve bytes"},
      {"cut at the cap", path, 6, "twelve"},
      {"missing file", dir->path() + "/none", 64, ""},
      {"a directory", dir->path(), 64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::readFileOrEmpty(c.path, c.cap), c.want);
  }
}

}  // namespace
