// failed.txt and failed.nul: every path one whole entry, whatever it holds.
#include "lumivane/report/failed_list.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumivane::report;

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
    EXPECT_EQ(failedNul({c.path}), c.path + std::string(1, '\0'));
    paths.push_back(c.path);
    lines += c.line + "\n";
    entries += c.path + std::string(1, '\0');
  }
  EXPECT_EQ(failedText(paths), lines);
  EXPECT_EQ(failedNul(paths), entries);
  EXPECT_EQ(failedText({}), "");
  EXPECT_EQ(failedNul({}), "");
}

}  // namespace
