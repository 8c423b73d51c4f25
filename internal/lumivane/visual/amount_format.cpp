/*
 * Formats hundredths held as digit text, and folds spacing so that two such texts can be compared.
 * formatAmount first places the decimal point with decimalOf, then either returns that text as it
 * is or passes it to ICU with the locale and, for the currency style, a currency unit.
 * normalizedAmountText is meant for both sides of a comparison, since ICU may put a no-break space
 * where a page has a plain one.
 */
#include "lumivane/visual/amount_format.hpp"

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace lumivane::visual {

namespace {

// Hundredths as decimal text: "5" -> "0.05", "150" -> "1.50".
std::string decimalOf(std::string_view x100) {
  std::string digits(x100);
  // Padding to three digits leaves one before the point; longer text is only split, "12345" into
  // "123.45".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

}  // namespace

const platform::Error ErrUnknownStyle{"unknown amount style"};

platform::Result<std::string> formatAmount(std::string_view x100, std::string_view currency, std::string_view locale,
                                           std::string_view style) {
  std::string decimal = decimalOf(x100);
  // Returned before locale and currency are looked at, so this style works without either.
  if (style == kStyleMultiplier) return decimal;
  if (style != kStyleCurrency && style != kStyleNumber) {
    return platform::fail(platform::wrapReason(ErrUnknownStyle, std::string(style)));
  }
  namespace number = icu::number;
  const icu::Locale loc(std::string(locale).c_str());
  if (loc.isBogus()) return platform::fail("locale " + std::string(locale) + " unknown");
  UErrorCode status = U_ZERO_ERROR;
  // The explicit precision takes the place of a currency's own digit count, so a yen amount also
  // gets two decimals.
  auto f = number::NumberFormatter::withLocale(loc).precision(number::Precision::fixedFraction(2));
  if (style == kStyleCurrency) {
    if (currency.size() != 3) return platform::fail("no currency to format an amount in");
    icu::UnicodeString code = icu::UnicodeString::fromUTF8(std::string(currency));
    const icu::CurrencyUnit unit(code.getTerminatedBuffer(), status);
    if (U_FAILURE(status)) return platform::fail("currency " + std::string(currency) + " unknown");
    f = f.unit(unit);
  }
  // Decimal text spares the amount a trip through double. ICU calls do nothing once status holds a
  // failure, so the one check after toString covers both.
  const auto formatted = f.formatDecimal(decimal.c_str(), status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return platform::fail(std::string("ICU could not format the amount: ") + u_errorName(status));
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string normalizedAmountText(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"};
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    bool space = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';
    std::size_t width = 1;
    for (auto s : kSpaces) {
      if (text.substr(i, s.size()) == s) space = true, width = s.size();
    }
    if (space) {
      // A space is written only when a later byte needs it, which trims both ends and joins runs.
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out.push_back(' ');
      pendingSpace = false;
      out.push_back(text[i]);
    }
    i += width;
  }
  return out;
}

}  // namespace lumivane::visual
