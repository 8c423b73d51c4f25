#pragma once
// Records described once. A record is a plain struct with a static
// `fields()` giving its JSON keys in canonical order, for example
//
//   struct Event {
//     std::int64_t index = 0; std::string type; std::string sha256;
//     static constexpr auto fields() {
//       return std::tuple{json::field("index", &Event::index), ...};
//     }
//   };
//
// The record reader (`readRecord`), the canonical writer and the printed form
// (`writeRecord`) all walk that one description.
//
// Field types: std::int64_t, bool, std::string (text), RawJSON (exact bytes
// of any value), ByteString (standard Base64 in JSON), std::optional<std::string>
// (a text that can be absent: JSON null or a missing member), std::vector<T>
// (a list that is always present), std::optional<std::vector<T>> (a list that
// can be absent: JSON null or a missing member), and nested records.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/error.hpp"
#include "platform/hash.hpp"
#include "platform/json_tokenizer.hpp"
#include "platform/json_write.hpp"
#include "platform/utf8.hpp"

namespace platform::json {

template <class S, class M>
struct FieldDesc {
  std::string_view key;
  M S::*member;
};

template <class S, class M>
constexpr FieldDesc<S, M> field(std::string_view key, M S::*member) {
  return {key, member};
}

template <class T>
concept Record = requires {
  T::fields();
};

// The exact bytes of one JSON value, from its first byte to its last.
struct RawJSON {
  std::string bytes;
  bool empty() const { return bytes.empty(); }
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

// Bytes carried in JSON as one standard Base64 string.
struct ByteString {
  std::string bytes;
  friend bool operator==(const ByteString&, const ByteString&) = default;
};

// What the reader does with a member that names no field.
enum class Unknown { Refuse, Ignore };

extern const Error ErrFields;  // "JSON value does not fit the record"

// Where and why a strict record reading stopped, for telling people which
// member broke which rule. The reading itself only says that it failed.
struct RecordFault {
  enum class Kind { Syntax, UnknownMember, WrongType };
  Kind kind = Kind::Syntax;
  // JSON Pointer of the member or element that broke the rule (for an
  // unknown member: that member's own path).
  std::string pointer;
  // For WrongType: what the field takes ("an integer", "a string", ...).
  std::string_view expected;
  // Offset of the offending value's first byte.
  std::size_t offset = 0;
};

// Member name matching: exact, or equal under Unicode simple case folding.
// Field keys are ASCII, so the only non-ASCII names that can fold onto them
// are U+212A KELVIN SIGN (k) and U+017F LATIN SMALL LETTER LONG S (s).
bool foldEquals(std::string_view name, std::string_view key);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Elem = T;
};
template <class T>
struct IsOptVector : std::false_type {};
template <class T>
struct IsOptVector<std::optional<std::vector<T>>> : std::true_type {
  using Elem = T;
};

bool parseInt64(std::string_view literal, std::int64_t& out);

class Reader {
 public:
  Reader(std::string_view data, Unknown unknown) : tz_(data), unknown_(unknown) {}

  Tokenizer& tokenizer() { return tz_; }
  const std::optional<Error>& firstError() const { return first_; }

  // Reads the value whose first token is `t` into `out`. Returns false when
  // reading must stop (a syntax error, or any mismatch when refusing unknown
  // members); a mismatch in lenient reading is noted and the value skipped.
  template <class T>
  bool read(T& out, const Token& t) {
    if (t.kind == TokenKind::Null) {
      out = T{};
      return true;
    }
    if constexpr (std::is_same_v<T, std::int64_t>) {
      if (t.kind != TokenKind::Number || !parseInt64(t.text, out)) return mismatch(t, "a 64-bit integer");
      return true;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (t.kind != TokenKind::True && t.kind != TokenKind::False) return mismatch(t, "true or false");
      out = t.kind == TokenKind::True;
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (t.kind != TokenKind::String) return mismatch(t, "a string");
      out.assign(t.text);
      return true;
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (t.kind != TokenKind::String) return mismatch(t, "a string or null");
      out.emplace(t.text);
      return true;
    } else if constexpr (std::is_same_v<T, RawJSON>) {
      const std::size_t begin = t.begin;
      if (!skip(t)) return false;
      out.bytes.assign(tz_.input().substr(begin, tz_.offset() - begin));
      return true;
    } else if constexpr (std::is_same_v<T, ByteString>) {
      if (t.kind != TokenKind::String) return mismatch(t, "a standard Base64 string");
      auto bytes = base64Decode(t.text);
      if (!bytes) return mismatch(t, "a standard Base64 string");
      out.bytes = std::move(*bytes);
      return true;
    } else if constexpr (IsVector<T>::value) {
      if (t.kind != TokenKind::BeginArray) return mismatch(t, "an array");
      out.clear();
      return readElements(out);
    } else if constexpr (IsOptVector<T>::value) {
      if (t.kind != TokenKind::BeginArray) return mismatch(t, "an array");
      out.emplace();
      return readElements(*out);
    } else {
      static_assert(Record<T>, "unsupported field type");
      if (t.kind != TokenKind::BeginObject) return mismatch(t, "an object");
      while (tz_.more()) {
        auto k = tz_.next();
        if (!k || k->kind != TokenKind::String) return syntax();
        std::string name(k->text);
        auto v = tz_.next();
        if (!v || v->kind == TokenKind::End) return syntax();
        int found = readMember(out, name, *v);
        if (found < 0) return false;
        if (found == 0) {
          if (unknown_ == Unknown::Refuse) {
            fault_.kind = RecordFault::Kind::UnknownMember;
            failPath_.push_back(std::move(name));
            return mismatch(*v, {});
          }
          if (!skip(*v)) return false;
        }
      }
      return close();
    }
  }

  bool syntax() {
    if (!first_) {
      first_ = ErrSyntax;
      fault_.offset = tz_.offset();
    }
    return false;
  }

  // Where the first error stopped the reading. The path is gathered while
  // the reading unwinds from the failure, so a reading that succeeds pays
  // nothing for it.
  RecordFault fault() const {
    RecordFault f = fault_;
    for (auto it = failPath_.rbegin(); it != failPath_.rend(); ++it) {
      f.pointer += '/';
      for (char c : *it) f.pointer += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    }
    return f;
  }

 private:
  template <class V>
  bool readElements(V& out) {
    while (tz_.more()) {
      auto e = tz_.next();
      if (!e || e->kind == TokenKind::End) return syntax();
      out.emplace_back();
      if (!read(out.back(), *e)) {
        failPath_.push_back(std::to_string(out.size() - 1));
        return false;
      }
    }
    return close();
  }

  bool close() {
    auto c = tz_.next();
    if (!c || (c->kind != TokenKind::EndArray && c->kind != TokenKind::EndObject)) return syntax();
    return true;
  }

  // A skipped value's strings are checked, not decoded: nobody reads them
  // (a raw field keeps the input's bytes), and the browser's messages carry
  // their payload as one long escaped string.
  bool skip(const Token& t) {
    tz_.setDecodeValueStrings(false);
    const bool ok = tz_.skipValue(t).has_value();
    tz_.setDecodeValueStrings(true);
    if (!ok) return syntax();
    return true;
  }

  bool mismatch(const Token& t, std::string_view expected) {
    if (!first_) {
      first_ = ErrFields;
      if (fault_.kind != RecordFault::Kind::UnknownMember) fault_.kind = RecordFault::Kind::WrongType;
      fault_.expected = expected;
      fault_.offset = t.begin;
    }
    if (unknown_ == Unknown::Refuse) return false;
    return skip(t);
  }

  // 1 read, 0 no field has this name, -1 stop.
  template <class T>
  int readMember(T& out, const std::string& name, const Token& v) {
    int result = 0;
    auto tryMatch = [&](bool exact) {
      std::apply(
          [&](const auto&... f) {
            ((result == 0 && (exact ? f.key == name : foldEquals(name, f.key))
                  ? (result = read(out.*(f.member), v) ? 1 : (failPath_.push_back(name), -1))
                  : 0),
             ...);
          },
          T::fields());
    };
    tryMatch(true);
    if (result == 0) tryMatch(false);
    return result;
  }

  Tokenizer tz_;
  Unknown unknown_;
  std::optional<Error> first_;
  RecordFault fault_;
  std::vector<std::string> failPath_;  // innermost first
};

}  // namespace detail

// The record pass: reads one JSON value from `data` into `out` (a record or
// any field type). With Unknown::Refuse the first mismatch stops the reading;
// with Unknown::Ignore unknown members are skipped, a value of the wrong kind
// is skipped and noted, and what could be read stays in `out`. Errors:
// ErrSyntax (not JSON, or data after the value) or ErrFields.
template <class T>
Result<void> readRecord(std::string_view data, T& out, Unknown unknown) {
  detail::Reader r(data, unknown);
  auto t = r.tokenizer().next();
  if (!t || t->kind == TokenKind::End) return fail(ErrSyntax);
  bool ok = r.read(out, *t);
  if (ok) {
    auto end = r.tokenizer().next();
    if (!end || end->kind != TokenKind::End) r.syntax();
  }
  if (r.firstError()) return fail(*r.firstError());
  return {};
}

// The record pass with Unknown::Refuse, saying where and why it stopped:
// nothing when `data` reads into `out`.
template <class T>
std::optional<RecordFault> findRecordFault(std::string_view data, T& out) {
  detail::Reader r(data, Unknown::Refuse);
  auto t = r.tokenizer().next();
  if (!t || t->kind == TokenKind::End) {
    r.syntax();
    return r.fault();
  }
  bool ok = r.read(out, *t);
  if (ok) {
    auto end = r.tokenizer().next();
    if (!end || end->kind != TokenKind::End) r.syntax();
  }
  if (r.firstError()) return r.fault();
  return std::nullopt;
}

// How a list that is absent is written: `null` in the canonical form, `[]`
// in the printed result (where every list is written as present).
enum class AbsentList { Null, EmptyArray };

template <class T>
void writeValue(std::string& out, const T& v, AbsentList absent) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    appendInt(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendQuoted(out, v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v) {
      appendQuoted(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (std::is_same_v<T, RawJSON>) {
    out += v.bytes.empty() ? std::string_view("null") : std::string_view(v.bytes);
  } else if constexpr (std::is_same_v<T, ByteString>) {
    appendQuoted(out, base64Encode(v.bytes));
  } else if constexpr (detail::IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) out.push_back(',');
      first = false;
      writeValue(out, e, absent);
    }
    out.push_back(']');
  } else if constexpr (detail::IsOptVector<T>::value) {
    if (!v) {
      out += absent == AbsentList::Null ? "null" : "[]";
    } else {
      writeValue(out, *v, absent);
    }
  } else {
    static_assert(Record<T>, "unsupported field type");
    out.push_back('{');
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          ((out += first ? "\"" : ",\"", first = false, out += f.key,
            out += "\":", writeValue(out, v.*(f.member), absent)),
           ...);
        },
        T::fields());
    out.push_back('}');
  }
}

// Compact JSON of a record: every field in description order, no whitespace.
template <class T>
std::string writeRecord(const T& v, AbsentList absent) {
  std::string out;
  writeValue(out, v, absent);
  return out;
}

}  // namespace platform::json
