#pragma once
// The amounts of a book as the player should read them: the value a JSON
// Pointer names, and the text it is shown as in an order's currency and
// language. The check of amounts on screen and the run that reads drawn
// text both ask here, so a run compares the screen with the very text the
// check will want.
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/json_value.hpp"
#include "releaseqa/records.hpp"

namespace lumivane::visual {

extern const platform::Error ErrNoBookAmount;  // "names no amount in the book"

// RFC 6901: "/a/b~1c" names member "b/c" of member "a"; array elements by
// canonical index. nullptr when nothing is there.
const platform::json::Value* pointTo(const platform::json::Value& root, std::string_view pointer);

// Whether `t` is an unsigned integer in canonical form ("0", "150", not "08").
bool canonicalInteger(std::string_view t);

// The x100 integer text at `pointer`; ErrNoBookAmount when it is not one.
platform::Result<std::string> bookAmountAt(const platform::json::Value& book, std::string_view pointer);

// The book's amount at `pointer` formatted for the profile in `style`
// (amount_format.hpp), as the page should draw it.
platform::Result<std::string> bookAmountText(const platform::json::Value& book, std::string_view pointer,
                                             const releaseqa::Profile& profile, std::string_view style);

// Amounts a wrong screen is likely to show instead of `x100`, formatted
// alike: ten times it, a tenth of it, and one minor unit either side. Each
// differs from `x100` and from the others.
std::vector<std::string> decoyAmounts(std::string_view x100);

}  // namespace lumivane::visual
