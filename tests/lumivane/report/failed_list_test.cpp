// failed.txt and failed.nul: every path one whole entry, whatever it holds.
#include "lumivane/report/failed_list.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumivane::report;

// Each path is written alone and then all together, which shows that a list is its entries joined,
// with nothing between or after them.
TEST(FailedList, EachPathIsOneLineAndOneNulEndedEntry) {
  struct Case {
    const char* name;
    std::string path, line;
  };
  const Case cases[] = {
      {"plain", "orders/alpha.json", "orders/alpha.json"},
      {"spaces and quotes stay as they are", "orders/my order's \"x\".json", "orders/my order's \"x\".json"},
      {"a line feed never splits it", "orders/one\ntwo.json", "orders/one\\ntwo.json"},
      {"nor a carriage return", "orders/one\rtwo.json", "orders/one\\rtwo.json"},
      {"a backslash is doubled, so that \\n stays unambiguous", "orders/a\\nb.json", "orders/a\\\\nb.json"},
  };
  std::vector<std::string> paths;
  std::string lines, entries;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failedText({c.path}), c.line + "\n");
    // The NUL form holds the path's raw bytes, line feeds and backslashes included; only the text
    // form escapes them.
    EXPECT_EQ(failedNul({c.path}), c.path + std::string(1, '\0'));
    paths.push_back(c.path);
    lines += c.line + "\n";
    entries += c.path + std::string(1, '\0');
  }
  EXPECT_EQ(failedText(paths), lines);
  EXPECT_EQ(failedNul(paths), entries);
  // No paths give an empty file, not one blank line or a lone NUL.
  EXPECT_EQ(failedText({}), "");
  EXPECT_EQ(failedNul({}), "");
  EXPECT_EQ(readFailedNul(entries).value(), paths) << "read back, every path exactly";
  EXPECT_EQ(readFailedNul("").value(), std::vector<std::string>{}) << "nothing to run again";
}

TEST(FailedList, ANulListThatIsNotOneIsRefused) {
  struct Case {
    std::string text, says;
  };
  // The lengths are given because a plain literal would end at its first NUL. 13 is 6 + 1 + 6,
  // leaving b.json without its closing NUL; in the 8 bytes of the second, the last NUL closes an
  // entry of no characters.
  const Case cases[] = {
      {std::string("a.json\0b.json", 13), "cut short"},
      {std::string("a.json\0\0", 8), "empty path"},
      {std::string("\0", 1), "empty path"},
  };
  for (const auto& c : cases) {
    auto read = readFailedNul(c.text);
    // Stops here if the list was accepted, since there would then be no error to read.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_NE(read.error().text().find(c.says), std::string::npos) << read.error().text();
  }
}

}  // namespace
