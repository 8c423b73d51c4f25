#pragma once
// An amount of the book as the player should read it: x100 base-stake units
// (hundredths of the stake) in the order's currency and locale, as ICU
// formats them, or in a style the game documents and declares instead.
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace lumivane::visual {

// The styles a declaration may name. "" is the locale's currency format;
// "number" the locale's number with two fraction digits and no currency
// sign; "x100" the stake multiplier as the fixture game writes it ("12.50").
inline constexpr std::string_view kStyleCurrency = "";
inline constexpr std::string_view kStyleNumber = "number";
inline constexpr std::string_view kStyleMultiplier = "x100";

extern const platform::Error ErrUnknownStyle;  // "unknown amount style"

// `x100` is canonical unsigned integer text. Fails for an unknown style, or
// when ICU refuses the locale or currency (a currency style with none).
platform::Result<std::string> formatAmount(std::string_view x100, std::string_view currency, std::string_view locale,
                                           std::string_view style);

// Text as compared: the kinds of space a formatter may choose (no-break,
// narrow no-break, thin) read the same, runs of space are one, and the ends
// are trimmed.
std::string normalizedAmountText(std::string_view text);

}  // namespace lumivane::visual
