/*
 * Finds the first place where two JSON texts disagree. Both are parsed into trees, which compare
 * walks together depth first, extending a JSON Pointer at each step and returning as soon as one
 * difference is found. A null pointer stands for a side that lacks the member or element, and it
 * is printed as an empty string.
 */
#include "platform/json_diff.hpp"

#include <algorithm>

#include "platform/json_value.hpp"

namespace platform::json {
namespace {

std::string textOf(const Value* v) { return v ? writeValueTree(*v) : std::string(); }

JsonDifference wholeDifference(const std::string& path, const Value* left, const Value* right) {
  return JsonDifference{path, textOf(left), textOf(right)};
}

std::optional<JsonDifference> compare(const std::string& path, const Value* left, const Value* right) {
  // Past this line both sides exist and hold the same kind, so the std::get calls below cannot
  // throw.
  if (!left || !right || left->v.index() != right->v.index()) return wholeDifference(path, left, right);
  if (const auto* a = std::get_if<Value::Array>(&left->v)) {
    const auto& b = std::get<Value::Array>(right->v);
    // Runs to the longer length: [1] against [1,2] reports "/1" with an empty left side and "2" on
    // the right.
    for (std::size_t i = 0; i < std::max(a->size(), b.size()); ++i) {
      const Value* l = i < a->size() ? &(*a)[i] : nullptr;
      const Value* r = i < b.size() ? &b[i] : nullptr;
      if (auto d = compare(path + "/" + std::to_string(i), l, r)) return d;
    }
    return std::nullopt;
  }
  if (const auto* a = std::get_if<Value::Object>(&left->v)) {
    const auto& b = std::get<Value::Object>(right->v);
    // Both maps are sorted by key: merge them to meet every key once, in order.
    auto l = a->begin(), r = b.begin();
    while (l != a->end() || r != b.end()) {
      // The smaller key goes first, and equal keys are taken from both sides. With {"a","c"}
      // against {"b","c"}, "a" is met with no right value, so the result is "/a".
      const bool takeLeft = r == b.end() || (l != a->end() && l->first <= r->first);
      const bool takeRight = l == a->end() || (r != b.end() && r->first <= l->first);
      const std::string& key = takeLeft ? l->first : r->first;
      const Value* lv = takeLeft ? &l->second : nullptr;
      const Value* rv = takeRight ? &r->second : nullptr;
      if (auto d = compare(path + "/" + pointerSegment(key), lv, rv)) return d;
      if (takeLeft) ++l;
      if (takeRight) ++r;
    }
    return std::nullopt;
  }
  if (*left == *right) return std::nullopt;
  return wholeDifference(path, left, right);
}

}  // namespace

std::string pointerSegment(std::string_view token) {
  std::string out;
  for (char c : token) {
    // Each character is escaped once in a single pass, so the '~' written for a '/' is not escaped
    // again: "a/b" becomes "a~1b".
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<JsonDifference> firstDifference(std::string_view leftJSON, std::string_view rightJSON) {
  auto left = parseValueTree(leftJSON);
  auto right = parseValueTree(rightJSON);
  if (!left || !right) {
    // Text that does not parse can still agree, but only byte for byte.
    if (leftJSON == rightJSON) return std::nullopt;
    return JsonDifference{"", left ? writeValueTree(*left) : std::string(leftJSON),
                          right ? writeValueTree(*right) : std::string(rightJSON)};
  }
  return compare("", &*left, &*right);
}

}  // namespace platform::json
