/*
 * Turns a JSON Pointer into the text of an amount. pointTo walks the parsed book, bookAmountAt
 * accepts the value it finds only if the literal is a canonical unsigned integer, and
 * bookAmountText hands that literal to formatAmount. The amount stays text all the way, so its
 * size is not bounded by an integer type; decoyAmounts alone converts one to a number, to step it
 * up and down.
 */
#include "lumivane/visual/amount_book.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "lumivane/visual/amount_format.hpp"

namespace lumivane::visual {

namespace json = platform::json;

const platform::Error ErrNoBookAmount{"names no amount in the book"};

bool canonicalInteger(std::string_view t) {
  if (t.empty() || (t.size() > 1 && t[0] == '0')) return false;
  return std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; });
}

const json::Value* pointTo(const json::Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return nullptr;
  const json::Value* at = &root;
  std::size_t i = 1;
  while (at != nullptr) {
    const std::size_t end = std::min(pointer.find('/', i), pointer.size());
    std::string token;
    for (std::size_t k = i; k < end; ++k) {
      // One pass decodes "~01" to "~1": ++k consumes the 0, and the 1 after it is copied as it
      // stands. A ~ before any other character stays literal.
      if (pointer[k] == '~' && k + 1 < end && (pointer[k + 1] == '0' || pointer[k + 1] == '1')) {
        token.push_back(pointer[++k] == '0' ? '~' : '/');
      } else {
        token.push_back(pointer[k]);
      }
    }
    if (const auto* a = std::get_if<json::Value::Array>(&at->v)) {
      std::size_t index = 0;
      // An empty token, "-" and "01" stop at the canonical check; digits too large for size_t stop
      // at the from_chars error, before index is compared.
      if (!canonicalInteger(token) ||
          std::from_chars(token.data(), token.data() + token.size(), index).ec != std::errc() || index >= a->size()) {
        return nullptr;
      }
      at = &(*a)[index];
    } else if (const auto* o = std::get_if<json::Value::Object>(&at->v)) {
      auto it = o->find(token);
      at = it == o->end() ? nullptr : &it->second;
    } else {
      return nullptr;
    }
    if (end == pointer.size()) return at;
    i = end + 1;
  }
  return nullptr;
}

platform::Result<std::string> bookAmountAt(const json::Value& book, std::string_view pointer) {
  const json::Value* v = pointTo(book, pointer);
  const auto* n = v != nullptr ? std::get_if<json::Number>(&v->v) : nullptr;
  if (n == nullptr || !canonicalInteger(n->literal)) return platform::fail(ErrNoBookAmount);
  return n->literal;
}

platform::Result<std::string> bookAmountText(const json::Value& book, std::string_view pointer,
                                             const releaseqa::Profile& profile, std::string_view style) {
  LV_ASSIGN_OR_RETURN(const std::string x100, bookAmountAt(book, pointer));
  return formatAmount(x100, profile.currency, profile.language, style);
}

// "150" gives 1500, 15, 151 and 149. "1" gives 10, 0 and 2, since add drops the second 0; "0"
// gives only 1.
std::vector<std::string> decoyAmounts(std::string_view x100) {
  std::vector<std::string> out;
  auto add = [&](std::string d) {
    if (d != x100 && std::ranges::find(out, d) == out.end()) out.push_back(std::move(d));
  };
  if (x100 != "0") add(std::string(x100) + "0");
  add(x100.size() > 1 ? std::string(x100.substr(0, x100.size() - 1)) : "0");
  std::uint64_t n = 0;
  // The upper bound keeps n + 1 from wrapping to 0.
  if (std::from_chars(x100.data(), x100.data() + x100.size(), n).ec == std::errc() && n < UINT64_MAX) {
    add(std::to_string(n + 1));
    if (n > 0) add(std::to_string(n - 1));
  }
  return out;
}

}  // namespace lumivane::visual
