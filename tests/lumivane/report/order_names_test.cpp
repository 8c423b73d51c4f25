// The report folder of each order: safe, unique names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/order_names.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(OrderNames, SafeUniqueFolderNames) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      // Where stems collide, the nearest folders that tell the orders apart.
      {{"desktop/work.json", "phone/work.json"}, {"desktop", "phone"}},
      {{"a/pass.json", "b/pass.json", "pass.json"}, {"a", "b", "pass"}},
      {{"x/work.json", "work-2.json", "y/work.json"}, {"x", "work-2", "y"}},
      {{"a/desktop/work.json", "b/desktop/work.json", "phone/work.json"}, {"a-desktop", "b-desktop", "phone"}},
      {{"./desktop/work.json", "../phone/work.json", "c/../desktop/x.json"}, {"desktop", "phone", "x"}},
      // Names still taken, by the same file twice or another order's stem, are numbered.
      {{"same/work.json", "same/work.json"}, {"same", "same-2"}},
      {{"desktop.json", "desktop/work.json", "phone/work.json"}, {"desktop", "desktop-2", "phone"}},
      {{"o r/work.json", "o?r/work.json"}, {"o_r", "o_r-2"}},
      {{"dir/odd name?.json", "\xC3\xBCn\xC3\xAF.json"}, {"odd_name_", "__n__"}},
      {{"plain", "trailing/", "..json", ".json", "/"}, {"plain", "trailing", "order", ".json", "order-2"}},
      {{"a.JSON", "b.json.json"}, {"a.JSON", "b.json"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orderNames(c.paths), c.names);
}

// Given names (a stage's index) replace the file's, made safe and unique the
// same way; the paths without one are named among themselves.
TEST(OrderNames, GivenNamesStandForTheirPaths) {
  struct Case {
    std::vector<std::string> paths, given, names;
  };
  const Case cases[] = {
      {{"s/orders/0/work.json", "s/orders/1/work.json"},
       {"base-book1-desktop", "base-book1-phone"},
       {"base-book1-desktop", "base-book1-phone"}},
      {{"s/orders/0/work.json", "s/orders/1/work.json", "t/orders/1/work.json"},
       {"alpha", "", ""},
       {"alpha", "s-orders-1", "t-orders-1"}},
      {{"a/work.json", "b/work.json"}, {"x y", "x?y"}, {"x_y", "x_y-2"}},
      {{"a/work.json", "b/work.json"}, {"", ""}, {"a", "b"}},
      {{"a/work.json", "b/work.json"}, {"..", "b"}, {"order", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orderNames(c.paths, c.given), c.names);
}

}  // namespace
