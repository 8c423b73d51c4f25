// Reads of files another process may or may not have written: a missing
// file is an answer, an unreadable or oversized one an error naming it.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Files, ReadIfPresentTellsMissingFromUnreadableAndTooLarge) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "files-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string path = dir->path() + "/f.txt";
  ASSERT_TRUE(platform::writeFilePrivate(path, "twelve bytes"));
  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    std::optional<std::string> want;  // nullopt: no file
    std::string error;                // "" when it reads
  };
  const Case cases[] = {
      {"whole file", path, 64, "twelve bytes", ""},
      {"exactly its cap", path, 12, "twelve bytes", ""},
      {"over its cap is no prefix", path, 11, std::nullopt, "f.txt: larger than 11 bytes"},
      {"missing file", dir->path() + "/none", 64, std::nullopt, ""},
      {"a directory", dir->path(), 64, std::nullopt, dir->path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = platform::readFileIfPresent(c.path, c.cap);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().text().find(c.error), std::string::npos) << got.error().text();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
