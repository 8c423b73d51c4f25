/*
 * Finds the first place where two event texts differ and reports its path with both values as
 * JSON. Both texts are parsed into trees, which are then walked side by side, depth first, with
 * one shared path string that grows on the way down and is cut back on the way up. The walk stops
 * at the first difference.
 */
#include "lumivane/observer/event_difference.hpp"

#include <algorithm>
#include <new>

#include "lumivane/observer/event_equivalence.hpp"
#include "platform/json_diff.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

namespace {

namespace json = platform::json;

// Copies an event tree into the platform's JSON value type, which writeValueTree can write out.
json::Value plain(const eventValue& e) {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, eventValue::Text>) {
          return std::string(v);
        } else if constexpr (std::is_same_v<T, exactNumber>) {
          return json::Number{v.value};  // never in an unnormalised tree
        } else if constexpr (std::is_same_v<T, eventValue::Array>) {
          json::Value::Array a;
          for (const auto& x : v) a.push_back(plain(x));
          return a;
        } else if constexpr (std::is_same_v<T, eventValue::Object>) {
          json::Value::Object o;
          for (const auto& [k, x] : v) o.emplace(std::string(k), plain(x));
          return o;
        } else {
          return v;  // null, boolean, number literal
        }
      },
      e.v);
}

std::string text(const eventValue* e) { return e == nullptr ? std::string() : json::writeValueTree(plain(*e)); }

// Numbers compare by value, so 1.0 equals 1. One that exactValue refuses, such as 1e600, differs
// even from itself, just as it makes sameEvent answer false.
bool sameScalar(const eventValue& a, const eventValue& b) {
  const auto* x = std::get_if<json::Number>(&a.v);
  const auto* y = std::get_if<json::Number>(&b.v);
  if (x != nullptr && y != nullptr) {
    auto ex = exactValue(x->literal);
    auto ey = exactValue(y->literal);
    return ex && ey && *ex == *ey;
  }
  return a == b;
}

// Either side may be absent (a member or element only the other has).
std::optional<EventDifference> walk(const eventValue* a, const eventValue* b, std::string& path) {
  // A missing value is a null pointer, while a JSON null is a value of its own kind: the first is
  // reported as "", the second as "null". Values of different kinds are reported whole, without
  // going deeper.
  if (a == nullptr || b == nullptr || a->v.index() != b->v.index()) return EventDifference{path, text(a), text(b)};
  if (const auto* x = std::get_if<eventValue::Array>(&a->v)) {
    const auto& y = std::get<eventValue::Array>(b->v);
    // Runs to the longer length: [1,2] against [1] differs at "/1", with "2" saved and ""
    // presented.
    for (std::size_t i = 0; i < std::max(x->size(), y.size()); ++i) {
      const std::size_t mark = path.size();
      path += '/' + std::to_string(i);
      auto d = walk(i < x->size() ? &(*x)[i] : nullptr, i < y.size() ? &y[i] : nullptr, path);
      // The path need not be cut back here, as the difference holds its own copy and the walk is
      // over.
      if (d) return d;
      path.resize(mark);
    }
    return std::nullopt;
  }
  if (const auto* x = std::get_if<eventValue::Object>(&a->v)) {
    // Both sorted by key: a merge finds the members only one side has.
    const auto& y = std::get<eventValue::Object>(b->v);
    auto i = x->begin();
    auto j = y.begin();
    while (i != x->end() || j != y.end()) {
      const eventValue* left = nullptr;
      const eventValue* right = nullptr;
      std::string_view key;
      // The smaller key goes first and only its side advances, leaving the other pointer null. For
      // {"a":1} against {"b":1} that reports "/a" with nothing presented.
      if (j == y.end() || (i != x->end() && i->first < j->first)) {
        key = i->first, left = &i->second, ++i;
      } else if (i == x->end() || j->first < i->first) {
        key = j->first, right = &j->second, ++j;
      } else {
        key = i->first, left = &i->second, right = &j->second, ++i, ++j;
      }
      const std::size_t mark = path.size();
      // pointerSegment prepares the key for a JSON Pointer, where a slash inside a key must not
      // look like a new level.
      path += "/" + json::pointerSegment(key);
      auto d = walk(left, right, path);
      if (d) return d;
      path.resize(mark);
    }
    return std::nullopt;
  }
  if (sameScalar(*a, *b)) return std::nullopt;
  return EventDifference{path, text(a), text(b)};
}

}  // namespace

std::optional<EventDifference> firstDifference(std::string_view saved, std::string_view presented) {
  // Holds the raw texts for when no tree can be had. Two identical texts that both fail to parse
  // are therefore still reported as different.
  EventDifference whole{"", std::string(saved), std::string(presented)};
  // An event of megabytes grows a large tree; out of memory, it differs as a whole.
  try {
    auto a = parseEvent(saved);
    auto b = parseEvent(presented);
    if (!a || !b) return whole;
    std::string path;
    return walk(&*a, &*b, path);
  } catch (const std::bad_alloc&) {
    return whole;
  }
}

}  // namespace lumivane
