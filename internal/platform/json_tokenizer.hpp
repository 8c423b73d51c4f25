#pragma once
// The strict RFC 8259 tokenizer behind every JSON reading. It answers two
// queries: `next` (the next token; commas and colons are checked here and are
// not tokens) and `more` (whether another element or member follows inside
// the current array or object). Numbers are kept as their literal text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::json {

enum class TokenKind { BeginObject, EndObject, BeginArray, EndArray, String, Number, True, False, Null, End };

struct Token {
  TokenKind kind = TokenKind::End;
  // For String: the decoded text; for Number: the literal. Valid until the
  // next call of `next`.
  std::string_view text;
  // Offset of the token's first byte in the input (for End: the input's size).
  std::size_t begin = 0;
  // For an object member name: true (String tokens read in key position).
  bool isKey = false;

  bool isScalar() const {
    return kind == TokenKind::String || kind == TokenKind::Number || kind == TokenKind::True ||
           kind == TokenKind::False || kind == TokenKind::Null;
  }
};

extern const Error ErrSyntax;  // "JSON syntax error"

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view data) : data_(data) {}

  // The next token. At the end of input outside any container it gives End;
  // inside a container the end of input is a syntax error.
  Result<Token> next();
  // True if another element or member follows in the current container:
  // false before a closing bracket, at the end of input, or when the next
  // byte cannot start one.
  bool more();
  // Offset just past the last consumed token.
  std::size_t offset() const { return pos_; }
  std::string_view input() const { return data_; }
  std::size_t depth() const { return stack_.size(); }

  // With false, string values (not member names) are only checked, not
  // decoded: their token text is then the raw content between the quotes.
  // The structural pass needs nothing more and skips the copying.
  void setDecodeValueStrings(bool decode) { decodeValueStrings_ = decode; }

  // Consumes one whole value whose first token is `first` (already read).
  Result<void> skipValue(const Token& first);

 private:
  enum class State : unsigned char {
    Top,          // before or after a top-level value
    ArrayStart,   // after '['
    ArrayValue,   // after ',' in an array
    ArrayComma,   // after an array element
    ObjectStart,  // after '{'
    ObjectKey,    // after ',' in an object
    ObjectColon,  // after a member name
    ObjectValue,  // after ':'
    ObjectComma,  // after a member value
  };
  void skipSpace();
  Result<Token> readValue();
  Result<void> readString(Token& tok);
  Result<void> checkString(Token& tok, std::size_t start, std::size_t i);
  Result<void> readNumber(Token& tok);
  Result<void> readLiteral(Token& tok, std::string_view word, TokenKind kind);
  void afterValue();

  std::string_view data_;
  std::size_t pos_ = 0;
  State state_ = State::Top;
  std::vector<State> stack_;  // enclosing states, restored when a container closes
  std::string scratch_;       // decoded text of a string with escapes
  bool decodeValueStrings_ = true;
};

}  // namespace platform::json
