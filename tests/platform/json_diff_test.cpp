/*
 * Checks that comparing two JSON texts gives the first place where they differ, with the value on
 * each side, or nothing when they are equal. Every case is run both ways round, so the result
 * cannot depend on which text comes first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json_diff.hpp"

namespace json = platform::json;
using json::JsonDifference;

namespace {

TEST(JsonFirstDifference, Cases) {
  struct Case {
    const char* name;
    std::string left, right;
    std::optional<JsonDifference> want;
  };
  // The path is a JSON Pointer: "/reels/2/0" is the first element of the third reel, and an empty
  // path means the whole document. In a key "/" becomes "~1" and "~" becomes "~0", so "a/b~c"
  // reads "/a~1b~0c". A side that lacks the member or element gives empty text, unlike a null,
  // which is written out. Numbers differ when their spelling does, as with 1 and 1.0. Text that is
  // not JSON is compared and reported as it stands.
  const Case cases[] = {
      {"equal objects, members in another order", R"({"a":1,"b":[1,2]})", R"({ "b":[1,2], "a":1 })", std::nullopt},
      {"equal scalars", "\"x\"", " \"x\" ", std::nullopt},
      {"escaped and plain string are one value", R"("\u0041")", R"("A")", std::nullopt},
      {"member value", R"({"amount":20,"type":"win"})", R"({"amount":25,"type":"win"})",
       JsonDifference{"/amount", "20", "25"}},
      {"first of two differences in key order", R"({"a":1,"z":1})", R"({"a":2,"z":2})", JsonDifference{"/a", "1", "2"}},
      {"nested array element", R"({"reels":[[1,2],[3,4],[5,6]]})", R"({"reels":[[1,2],[3,4],[7,6]]})",
       JsonDifference{"/reels/2/0", "5", "7"}},
      {"member only on the left", R"({"a":1,"b":2})", R"({"a":1})", JsonDifference{"/b", "2", ""}},
      {"member only on the right", R"({"a":1})", R"({"a":1,"b":{"c":true}})",
       JsonDifference{"/b", "", R"({"c":true})"}},
      {"array shorter on the right", "[1,2,3]", "[1,2]", JsonDifference{"/2", "3", ""}},
      {"kind differs at the top", R"({"a":1})", "[1]", JsonDifference{"", R"({"a":1})", "[1]"}},
      {"kind differs below", R"({"a":"1"})", R"({"a":1})", JsonDifference{"/a", "\"1\"", "1"}},
      {"null against false", "null", "false", JsonDifference{"", "null", "false"}},
      {"numbers compare by literal", "1", "1.0", JsonDifference{"", "1", "1.0"}},
      {"key needing pointer escapes", R"({"a/b~c":1})", R"({"a/b~c":2})", JsonDifference{"/a~1b~0c", "1", "2"}},
      {"value written compactly", R"({"a":{ "y" : [ 1 ] , "x":null}})", R"({"a":0})",
       JsonDifference{"/a", R"({"x":null,"y":[1]})", "0"}},
      {"not JSON on one side", "{", "{}", JsonDifference{"", "{", "{}"}},
      {"the same text that is not JSON", "{", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::firstDifference(c.left, c.right), c.want) << c.name;
    // Swapping the sides finds the same place with the values swapped.
    auto swapped = json::firstDifference(c.right, c.left);
    // Stops here on a mismatch, because the next line dereferences the swapped result whenever a
    // difference is expected.
    ASSERT_EQ(swapped.has_value(), c.want.has_value()) << c.name;
    if (c.want) EXPECT_EQ(*swapped, (JsonDifference{c.want->path, c.want->right, c.want->left})) << c.name;
  }
}

}  // namespace
