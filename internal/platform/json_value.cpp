/*
 * Turns JSON text into a Value tree and a tree back into compact text. Parsing pulls tokens from
 * one Tokenizer, which parseFrom passes down as it recurses, so each level continues where the one
 * below stopped. Writing recurses in the same way and appends to one shared string. Both go one
 * call deeper for each level of nesting.
 */
#include "platform/json_value.hpp"

#include "platform/json_tokenizer.hpp"
#include "platform/json_write.hpp"

namespace platform::json {

void writeValueTree(std::string& out, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, Number>) {
          // The literal goes out unchanged, so 1.0 or 1e3 does not turn into another spelling of
          // the same number.
          out += x.literal;
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendQuoted(out, x);
        } else if constexpr (std::is_same_v<T, Value::Array>) {
          out.push_back('[');
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (i) out.push_back(',');
            writeValueTree(out, x[i]);
          }
          out.push_back(']');
        } else {
          out.push_back('{');
          bool first = true;
          for (const auto& [k, val] : x) {
            if (!first) out.push_back(',');
            first = false;
            appendQuoted(out, k);
            out.push_back(':');
            writeValueTree(out, val);
          }
          out.push_back('}');
        }
      },
      v.v);
}

std::string writeValueTree(const Value& v) {
  std::string out;
  writeValueTree(out, v);
  return out;
}

namespace {
// Takes the value's first token as already read and, on success, leaves tz just past its last one.
Result<Value> parseFrom(Tokenizer& tz, const Token& t) {
  switch (t.kind) {
    case TokenKind::Null: return Value(nullptr);
    case TokenKind::True: return Value(true);
    case TokenKind::False: return Value(false);
    case TokenKind::Number: return Value(Number{std::string(t.text)});
    case TokenKind::String: return Value(std::string(t.text));
    case TokenKind::BeginArray: {
      Value::Array a;
      while (tz.more()) {
        auto e = tz.next();
        if (!e || e->kind == TokenKind::End) return fail(ErrSyntax);
        auto v = parseFrom(tz, *e);
        if (!v) return v;
        a.push_back(std::move(*v));
      }
      // more is also false at the end of input or before the wrong bracket, so the closing token
      // still has to be checked.
      auto c = tz.next();
      if (!c || c->kind != TokenKind::EndArray) return fail(ErrSyntax);
      return Value(std::move(a));
    }
    case TokenKind::BeginObject: {
      Value::Object o;
      while (tz.more()) {
        auto k = tz.next();
        if (!k || k->kind != TokenKind::String) return fail(ErrSyntax);
        // The name must be copied now, because the next call may overwrite the buffer its view
        // points into.
        std::string key(k->text);
        auto e = tz.next();
        if (!e || e->kind == TokenKind::End) return fail(ErrSyntax);
        auto v = parseFrom(tz, *e);
        if (!v) return v;
        // For {"a":1,"a":2} the tree holds a single member with 2.
        o.insert_or_assign(std::move(key), std::move(*v));
      }
      auto c = tz.next();
      if (!c || c->kind != TokenKind::EndObject) return fail(ErrSyntax);
      return Value(std::move(o));
    }
    default: return fail(ErrSyntax);
  }
}
}  // namespace

Result<Value> parseValueTree(std::string_view data) {
  Tokenizer tz(data);
  auto t = tz.next();
  if (!t || t->kind == TokenKind::End) return fail(ErrSyntax);
  auto v = parseFrom(tz, *t);
  if (!v) return v;
  // The tokenizer accepts a further top-level value, so input such as 1 2 is refused only by this
  // check.
  auto end = tz.next();
  if (!end || end->kind != TokenKind::End) return fail(ErrSyntax);
  return v;
}

}  // namespace platform::json
