/*
 * Pins how firstDifference compares a saved JSON text with a presented one: it gives nothing when
 * they match, or the path of the first mismatch with the text of both sides. One table feeds each
 * pair through firstDifference and then checks the outcome against sameEvent, so the two functions
 * can't disagree on these inputs. A second test covers a number too large to get an exact value,
 * placed inside an array.
 */
#include "lumivane/observer/event_difference.hpp"

#include <gtest/gtest.h>

#include "lumivane/observer/event_equivalence.hpp"

namespace {

using lumivane::EventDifference;
using lumivane::firstDifference;

TEST(FirstDifference, FindsThePathAndBothValues) {
  struct Case {
    const char* name;
    const char* saved;
    const char* presented;
    std::optional<EventDifference> want;
  };
  // A path has a slash before each member name or array index, with ~ written as ~0 and / as ~1,
  // so member c~d is at /c~0d. An empty path means the whole text, used when the top kinds differ
  // or one text is refused. An empty value means that side has nothing at the path.
  const Case cases[] = {
      {"same", R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", std::nullopt},
      {"same number by value", R"({"amount":20})", R"({"amount":2.0e1})", std::nullopt},
      {"member value", R"({"amount":20,"type":"win"})", R"({"amount":25,"type":"win"})",
       EventDifference{"/amount", "20", "25"}},
      {"the presented literal is kept", R"({"amount":20})", R"({"amount":2.5e1})",
       EventDifference{"/amount", "20", "2.5e1"}},
      {"nested array element", R"({"reels":[[1],[2],[3,4]]})", R"({"reels":[[1],[2],[5,4]]})",
       EventDifference{"/reels/2/0", "3", "5"}},
      {"first in key order, not in text order", R"({"z":1,"a":1})", R"({"z":2,"a":2})",
       EventDifference{"/a", "1", "2"}},
      {"member only presented", R"({"index":1})", R"({"extra":true,"index":1})", EventDifference{"/extra", "", "true"}},
      {"member only saved", R"({"index":1,"note":"x"})", R"({"index":1})", EventDifference{"/note", "\"x\"", ""}},
      {"array shorter", "[1,2,3]", "[1,2]", EventDifference{"/2", "3", ""}},
      {"kind differs at the top", R"({"a":1})", "[1]", EventDifference{"", R"({"a":1})", "[1]"}},
      {"kind differs inside", R"({"a":"1"})", R"({"a":1})", EventDifference{"/a", "\"1\"", "1"}},
      {"containers written compactly", R"({"a":{"y" : [1, 2]}})", R"({"a":null})",
       EventDifference{"/a", R"({"y":[1,2]})", "null"}},
      {"escaped member names", R"({"a/b":1,"c~d":2})", R"({"a/b":1,"c~d":3})", EventDifference{"/c~0d", "2", "3"}},
      {"slash escaped", R"({"a/b":1})", R"({"a/b":2})", EventDifference{"/a~1b", "1", "2"}},
      {"strings re-escaped", R"({"s":"a\"b"})", R"({"s":"a\u0022c"})", EventDifference{"/s", R"("a\"b")", R"("a\"c")"}},
      {"presented text not JSON", R"({"a":1})", R"({"a":)", EventDifference{"", R"({"a":1})", R"({"a":)"}},
      {"repeated key refused", R"({"a":1})", R"({"a":1,"a":1})", EventDifference{"", R"({"a":1})", R"({"a":1,"a":1})"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstDifference(c.saved, c.presented), c.want) << c.name;
    // Whatever sameEvent calls different has a first difference, and the reverse.
    EXPECT_EQ(firstDifference(c.saved, c.presented).has_value(), !lumivane::sameEvent(c.saved, c.presented)) << c.name;
  }
}

TEST(FirstDifference, ANumberWithoutExactValueDiffersWhereItStands) {
  // sameEvent refuses such a number even against itself; the difference
  // names where it is.
  const std::string huge = "1e999";
  // Both sides are {"a":[0,1e999]}. The 0 at index 0 matches, so the walk goes on and stops at
  // /a/1.
  auto d = firstDifference(R"({"a":[0,)" + huge + "]}", R"({"a":[0,)" + huge + "]}");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->path, "/a/1");
  EXPECT_EQ(d->saved, huge);
  EXPECT_FALSE(lumivane::sameEvent(R"({"a":[0,)" + huge + "]}", R"({"a":[0,)" + huge + "]}"));
}

}  // namespace
