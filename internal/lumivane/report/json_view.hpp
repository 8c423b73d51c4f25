#pragma once
// Reading members of a parsed JSON document whose shape is only expected,
// not guaranteed: a missing member or one of another kind reads as empty.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"

namespace lumivane::report::jsonview {

namespace json = platform::json;

inline const json::Value* member(const json::Value& v, std::string_view key) {
  const auto* o = std::get_if<json::Value::Object>(&v.v);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

inline const json::Value::Array& array(const json::Value& v, std::string_view key) {
  static const json::Value::Array kNone;
  const auto* m = member(v, key);
  const auto* a = m ? std::get_if<json::Value::Array>(&m->v) : nullptr;
  return a ? *a : kNone;
}

// A string member as it is; any other value as its JSON text; "" when absent.
inline std::string text(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (m == nullptr || std::holds_alternative<std::nullptr_t>(m->v)) return "";
  if (const auto* s = std::get_if<std::string>(&m->v)) return *s;
  return json::writeValueTree(*m);
}

inline double number(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  const auto* n = m ? std::get_if<json::Number>(&m->v) : nullptr;
  return n ? std::strtod(n->literal.c_str(), nullptr) : 0.0;
}

inline bool isTrue(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  return m != nullptr && *m == json::Value(true);
}

}  // namespace lumivane::report::jsonview
