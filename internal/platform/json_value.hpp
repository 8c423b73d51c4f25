#pragma once
// A generic JSON value tree. Numbers keep their literal text; objects keep
// their members sorted by key, which is the order the writer uses (debugger
// command parameters are written with their keys in ascending byte order).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace platform::json {

struct Number {
  std::string literal;
  friend bool operator==(const Number&, const Number&) = default;
};

struct Value {
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v;

  Value() : v(nullptr) {}
  Value(std::nullptr_t) : v(nullptr) {}
  Value(bool b) : v(b) {}
  Value(int i) : v(Number{std::to_string(i)}) {}
  Value(std::int64_t i) : v(Number{std::to_string(i)}) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(Number n) : v(std::move(n)) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Object o) : v(std::move(o)) {}

  friend bool operator==(const Value&, const Value&) = default;
};

// Compact JSON with the shared escaping; object members in key order.
void writeValueTree(std::string& out, const Value& v);
std::string writeValueTree(const Value& v);

// Parses one JSON value (syntax only; callers run the strict structural pass
// first where duplicates, depth and encoding matter). A repeated member name
// keeps the later value.
Result<Value> parseValueTree(std::string_view data);

}  // namespace platform::json
