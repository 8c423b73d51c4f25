#include "lumivane/observer/event_equivalence.hpp"

#include <algorithm>
#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <new>
#include <numeric>

#include "platform/ascii.hpp"
#include "platform/json_record.hpp"
#include "platform/json_tokenizer.hpp"
#include "releaseqa/artifact_json.hpp"

namespace lumivane {

namespace {

namespace json = platform::json;
using json::TokenKind;

// Fills `out` with the value whose first token is `t`. The text already
// passed the strict reading, so depth is bounded (64) and a syntax error here
// is unexpected, but still answered with false.
bool treeInto(json::Tokenizer& tz, const json::Token& t, eventValue& out, std::pmr::memory_resource* memory) {
  switch (t.kind) {
    case TokenKind::Null: out.v = nullptr; return true;
    case TokenKind::True: out.v = true; return true;
    case TokenKind::False: out.v = false; return true;
    case TokenKind::Number: out.v = json::Number{std::string(t.text)}; return true;
    case TokenKind::String: out.v.emplace<eventValue::Text>(t.text, memory); return true;
    case TokenKind::BeginArray: {
      auto& a = out.v.emplace<eventValue::Array>(memory);
      while (tz.more()) {
        auto e = tz.next();
        if (!e || e->kind == TokenKind::End) return false;
        if (!treeInto(tz, *e, a.emplace_back(), memory)) return false;
      }
      auto c = tz.next();
      return c && c->kind == TokenKind::EndArray;
    }
    case TokenKind::BeginObject: {
      auto& o = out.v.emplace<eventValue::Object>(memory);
      while (tz.more()) {
        auto k = tz.next();
        if (!k || k->kind != TokenKind::String) return false;
        auto& member = o.emplace_back(eventValue::Text(k->text, memory), eventValue{});
        auto e = tz.next();
        if (!e || e->kind == TokenKind::End) return false;
        if (!treeInto(tz, *e, member.second, memory)) return false;
      }
      auto c = tz.next();
      if (!c || c->kind != TokenKind::EndObject) return false;
      std::sort(o.begin(), o.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      return true;
    }
    default: return false;
  }
}

// Most literals in events are integers already written as their own exact
// value: an optional minus, then 0 or digits without a leading zero.
bool canonicalInteger(std::string_view literal) {
  std::string_view digits = literal;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '0' && digits.size() > 1)) return false;
  return std::all_of(digits.begin(), digits.end(), platform::isAsciiDigit);
}

// The exponent: an optional sign and digits, leading zeros allowed. Anything
// beyond +-512 fails, which also covers values that do not fit 64 bits.
std::optional<long> readExponent(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (!platform::isAsciiDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > MaxNumberExponent) return std::nullopt;
  }
  return negative ? -value : value;
}

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL};
constexpr std::size_t kMaxSmallDigits = 18;

// numerator / 10^k in lowest terms, where `digits` has no leading zeros and
// does not end in 0, and k > 0.
std::optional<std::string> reduceFraction(std::string_view digits, std::size_t k, bool negative) {
  std::string out = negative ? "-" : "";
  if (digits.size() <= kMaxSmallDigits && k <= kMaxSmallDigits) {
    std::uint64_t num = 0;
    for (char c : digits) num = num * 10 + static_cast<std::uint64_t>(c - '0');
    std::uint64_t den = kPow10[k];
    const std::uint64_t g = std::gcd(num, den);
    out += std::to_string(num / g);
    out += '/';
    out += std::to_string(den / g);
    return out;
  }
  // Boost reports failures (allocation) by exceptions; none may leave here.
  try {
    using boost::multiprecision::cpp_int;
    cpp_int num{std::string(digits)};
    cpp_int den = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(k));
    const cpp_int g = boost::multiprecision::gcd(num, den);
    num /= g;
    den /= g;
    out += num.str();
    out += '/';
    out += den.str();
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<eventValue> normalizedEvent(std::string_view text, std::pmr::memory_resource* memory) {
  auto tree = parseEvent(text, memory);
  if (!tree || !numberNormalize(*tree)) return std::nullopt;
  return std::move(*tree);
}

// Room for the trees of two typical events; larger ones continue on the heap.
constexpr std::size_t kArenaBytes = 32768;

}  // namespace

platform::Result<eventValue> parseEvent(std::string_view text, std::pmr::memory_resource* memory) {
  // The checks of the strict artefact decoder (size, UTF-8, repeated keys,
  // depth, trailing data). Its record pass into a raw value would only
  // re-read the syntax that the tree reading below reads anyway, and that
  // third pass over every event would dominate the cost of matching.
  LV_TRY(releaseqa::checkArtifactText(text));
  json::Tokenizer tz(text);
  auto t = tz.next();
  if (!t || t->kind == TokenKind::End) return platform::fail(json::ErrSyntax);
  eventValue tree;
  if (!treeInto(tz, *t, tree, memory)) return platform::fail(json::ErrSyntax);
  auto end = tz.next();
  if (!end || end->kind != TokenKind::End) return platform::fail(json::ErrSyntax);
  return tree;
}

std::optional<exactNumber> exactValue(std::string_view literal) {
  if (literal.size() > MaxNumberLiteralBytes) return std::nullopt;
  if (canonicalInteger(literal)) return exactNumber{literal == "-0" ? "0" : std::string(literal)};
  long exponent = 0;
  std::string_view mantissa = literal;
  if (auto e = literal.find_first_of("eE"); e != std::string_view::npos) {
    auto x = readExponent(literal.substr(e + 1));
    if (!x) return std::nullopt;
    exponent = *x;
    mantissa = literal.substr(0, e);
  }

  const bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  const auto dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
  if (!std::all_of(whole.begin(), whole.end(), platform::isAsciiDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), platform::isAsciiDigit)) {
    return std::nullopt;
  }

  // value = digits * 10^scale
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  long scale = exponent - static_cast<long>(fraction.size());
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return exactNumber{"0"};
  digits.erase(0, first);
  while (scale < 0 && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (scale >= 0) {
    std::string out = negative ? "-" : "";
    out += digits;
    out.append(static_cast<std::size_t>(scale), '0');
    return exactNumber{std::move(out)};
  }
  auto reduced = reduceFraction(digits, static_cast<std::size_t>(-scale), negative);
  if (!reduced) return std::nullopt;
  return exactNumber{std::move(*reduced)};
}

bool numberNormalize(eventValue& value) {
  if (auto* n = std::get_if<json::Number>(&value.v)) {
    auto exact = exactValue(n->literal);
    if (!exact) return false;
    value.v = std::move(*exact);
    return true;
  }
  if (auto* a = std::get_if<eventValue::Array>(&value.v)) {
    for (auto& e : *a) {
      if (!numberNormalize(e)) return false;
    }
    return true;
  }
  if (auto* o = std::get_if<eventValue::Object>(&value.v)) {
    for (auto& m : *o) {
      if (!numberNormalize(m.second)) return false;
    }
    return true;
  }
  return true;  // null, boolean, text, or a number already exact
}

bool sameEvent(std::string_view a, std::string_view b) {
  // A reported event of up to 4 MiB grows a tree many times its size; when
  // memory runs out the answer is "not the same", not the end of the run.
  try {
    // Both trees live and die here, so their nodes come from one arena and
    // are released at once.
    std::array<std::byte, kArenaBytes> buffer;
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    auto x = normalizedEvent(a, &arena);
    if (!x) return false;
    auto y = normalizedEvent(b, &arena);
    if (!y) return false;
    return *x == *y;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace lumivane
