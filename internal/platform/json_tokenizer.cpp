/*
 * Splits a JSON text into tokens, one per call. The method next skips whitespace and switches on
 * state_, then closes a container, reads a member name through readString or leaves the rest to
 * readValue, which picks a reader by the first byte. state_ says what may follow in the innermost
 * container, and stack_ keeps the states of the enclosing ones. Commas and colons are consumed in
 * the same call as the token after them. Token text is a view of the input, or of scratch_ once a
 * string had to be decoded.
 */
#include "platform/json_tokenizer.hpp"

#include <cstdint>

#include "platform/ascii.hpp"
#include "platform/utf8.hpp"

namespace platform::json {

const Error ErrSyntax{"JSON syntax error"};

namespace {

// Length of the leading run of bytes that need no attention inside a string:
// printable ASCII other than '"' and '\\'. Eight bytes at a time while it can.
std::size_t plainRun(std::string_view s, std::size_t i) {
  const std::size_t start = i;
  const std::size_t n = s.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t w;
    // Copying the bytes lets the load start at any offset without breaking alignment or aliasing
    // rules.
    __builtin_memcpy(&w, s.data() + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    // A byte equal to the quote turns into 0 under the xor, and 0 - 1 gives 0xFF, whose high bit
    // survives the mask; for 'A', 0x41 ^ 0x22 is 0x63 and 0x62 & ~0x63 is 0. The third term
    // catches bytes below 0x20 and w itself those from 0x80 up. A borrow can reach a neighbouring
    // byte only from a byte that already matched, so the test as a whole stays exact.
    const std::uint64_t special =
        ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w) | w;
    // This tells only that one of the eight bytes matched; the loop below finds which, so byte
    // order does not matter.
    if (special & kHigh) break;
    i += 8;
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  return i - start;
}
}  // namespace

void Tokenizer::skipSpace() {
  while (pos_ < data_.size() && isAsciiSpace(data_[pos_])) ++pos_;
}

// Looks at a single byte and checks no grammar: for [1,] it gives true at the comma, and the
// following next reports the error.
bool Tokenizer::more() {
  skipSpace();
  if (pos_ >= data_.size()) return false;
  char c = data_[pos_];
  return c != ']' && c != '}';
}

// Top has no case here and stays Top, so next accepts several top-level values in a row; a caller
// that wants just one must ask for End afterwards.
void Tokenizer::afterValue() {
  switch (state_) {
    case State::ArrayStart:
    case State::ArrayValue: state_ = State::ArrayComma; break;
    case State::ObjectValue: state_ = State::ObjectComma; break;
    default: break;
  }
}

Result<Token> Tokenizer::next() {
  skipSpace();
  if (pos_ >= data_.size()) {
    if (state_ == State::Top && stack_.empty()) return Token{TokenKind::End, {}, pos_, false};
    return fail(ErrSyntax);
  }
  char c = data_[pos_];
  switch (state_) {
    case State::Top:
    case State::ArrayValue:
    case State::ObjectValue: return readValue();
    case State::ArrayStart:
      if (c == ']') break;
      return readValue();
    case State::ArrayComma:
      if (c == ']') break;
      if (c != ',') return fail(ErrSyntax);
      ++pos_;
      // ArrayValue, unlike ArrayStart, does not accept a closing bracket, which is why [1,] fails
      // in readValue.
      state_ = State::ArrayValue;
      skipSpace();
      if (pos_ >= data_.size()) return fail(ErrSyntax);
      return readValue();
    case State::ObjectStart:
    case State::ObjectKey: {
      // An empty object may close here, but after a comma a name is required, so {"a":1,} is
      // refused.
      if (c == '}' && state_ == State::ObjectStart) break;
      if (c != '"') return fail(ErrSyntax);
      Token tok{TokenKind::String, {}, pos_, true};
      LV_TRY(readString(tok));
      state_ = State::ObjectColon;
      return tok;
    }
    case State::ObjectColon:
      if (c != ':') return fail(ErrSyntax);
      ++pos_;
      state_ = State::ObjectValue;
      skipSpace();
      if (pos_ >= data_.size()) return fail(ErrSyntax);
      return readValue();
    case State::ObjectComma:
      if (c == '}') break;
      if (c != ',') return fail(ErrSyntax);
      ++pos_;
      state_ = State::ObjectKey;
      skipSpace();
      if (pos_ >= data_.size() || data_[pos_] != '"') return fail(ErrSyntax);
      {
        Token tok{TokenKind::String, {}, pos_, true};
        LV_TRY(readString(tok));
        state_ = State::ObjectColon;
        return tok;
      }
  }
  // A closing bracket that is allowed here.
  const bool array = state_ == State::ArrayStart || state_ == State::ArrayComma;
  if ((array && c != ']') || (!array && c != '}')) return fail(ErrSyntax);
  Token tok{array ? TokenKind::EndArray : TokenKind::EndObject, {}, pos_, false};
  ++pos_;
  // The stack cannot be empty here, since the four states that lead to this point are entered only
  // after readValue has pushed one. In [{}] the inner brace restores ArrayComma and the last
  // bracket restores Top.
  state_ = stack_.back();
  stack_.pop_back();
  return tok;
}

// Expects pos_ on a byte inside the input that is not whitespace; next sees to both before it
// calls.
Result<Token> Tokenizer::readValue() {
  char c = data_[pos_];
  Token tok{TokenKind::End, {}, pos_, false};
  switch (c) {
    case '{':
    case '[': {
      // The enclosing state resumes after this container as after a value.
      afterValue();
      stack_.push_back(state_);
      state_ = c == '{' ? State::ObjectStart : State::ArrayStart;
      ++pos_;
      tok.kind = c == '{' ? TokenKind::BeginObject : TokenKind::BeginArray;
      return tok;
    }
    case '"':
      tok.kind = TokenKind::String;
      LV_TRY(readString(tok));
      break;
    case 't': LV_TRY(readLiteral(tok, "true", TokenKind::True)); break;
    case 'f': LV_TRY(readLiteral(tok, "false", TokenKind::False)); break;
    case 'n': LV_TRY(readLiteral(tok, "null", TokenKind::Null)); break;
    default:
      if (c == '-' || isAsciiDigit(c)) {
        tok.kind = TokenKind::Number;
        LV_TRY(readNumber(tok));
        break;
      }
      return fail(ErrSyntax);
  }
  afterValue();
  return tok;
}

Result<void> Tokenizer::readLiteral(Token& tok, std::string_view word, TokenKind kind) {
  // substr stops at the end of the input, so a cut-off word such as tru compares unequal and
  // nothing is read past the end.
  if (data_.substr(pos_, word.size()) != word) return fail(ErrSyntax);
  tok.kind = kind;
  tok.text = data_.substr(pos_, word.size());
  pos_ += word.size();
  return {};
}

Result<void> Tokenizer::readNumber(Token& tok) {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t n = data_.size();
  if (data_[i] == '-') ++i;
  if (i >= n || !isAsciiDigit(data_[i])) return fail(ErrSyntax);
  // A leading 0 ends the integer part. For [01] this call yields 0, and the next one fails because
  // ArrayComma finds a 1.
  if (data_[i] == '0') {
    ++i;
  } else {
    while (i < n && isAsciiDigit(data_[i])) ++i;
  }
  if (i < n && data_[i] == '.') {
    ++i;
    if (i >= n || !isAsciiDigit(data_[i])) return fail(ErrSyntax);
    while (i < n && isAsciiDigit(data_[i])) ++i;
  }
  if (i < n && (data_[i] == 'e' || data_[i] == 'E')) {
    ++i;
    if (i < n && (data_[i] == '+' || data_[i] == '-')) ++i;
    if (i >= n || !isAsciiDigit(data_[i])) return fail(ErrSyntax);
    while (i < n && isAsciiDigit(data_[i])) ++i;
  }
  tok.text = data_.substr(start, i - start);
  // pos_ moves only once the whole number has passed, so a failed read leaves it on the first
  // byte.
  pos_ = i;
  return {};
}

Result<void> Tokenizer::readString(Token& tok) {
  // data_[pos_] is the opening quote.
  const std::size_t start = ++pos_;
  const std::size_t n = data_.size();
  std::size_t i = start;
  // Fast path: no escapes and ASCII or valid UTF-8 up to the closing quote.
  while (i < n) {
    i += plainRun(data_, i);
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(data_[i]);
    if (c == '"') {
      tok.text = data_.substr(start, i - start);
      pos_ = i + 1;
      return {};
    }
    // A control character is not reported here; it ends the fast path, and either of the two loops
    // that may follow rejects it.
    if (c == '\\' || c < 0x20) break;
    if (c >= 0x80) {
      std::size_t len = utf8::sequenceLength(data_, i);
      if (len == 0) break;
      i += len;
    } else {
      ++i;
    }
  }
  // Member names are decoded even when value strings are not, so callers see the same name however
  // it was escaped. Both paths go on from i, as the bytes before it have passed already.
  if (!decodeValueStrings_ && !tok.isKey) return checkString(tok, start, i);
  // Slow path: decode into scratch.
  scratch_.assign(data_.substr(start, i - start));
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(data_[i]);
    if (c == '"') {
      // The view points into scratch_, which the next string that needs decoding overwrites.
      tok.text = scratch_;
      pos_ = i + 1;
      return {};
    }
    if (c < 0x20) return fail(ErrSyntax);
    if (c == '\\') {
      if (i + 1 >= n) return fail(ErrSyntax);
      char e = data_[i + 1];
      i += 2;
      switch (e) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
          // Gives -1 for a short or malformed group, which no real result can equal, as four
          // digits reach at most 0xFFFF.
          auto hex4 = [&](std::size_t at) -> int {
            if (at + 4 > n) return -1;
            int v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
              int h = hexDigitValue(data_[at + k]);
              if (h < 0) return -1;
              v = v * 16 + h;
            }
            return v;
          };
          int u = hex4(i);
          if (u < 0) return fail(ErrSyntax);
          i += 4;
          std::uint32_t cp = static_cast<std::uint32_t>(u);
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate pairs only with an escaped low surrogate that
            // follows at once; alone it reads as U+FFFD.
            if (i + 6 <= n && data_[i] == '\\' && data_[i + 1] == 'u') {
              int lo = hex4(i + 2);
              if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
                i += 6;
              } else {
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          utf8::append(scratch_, cp);
          break;
        }
        default: return fail(ErrSyntax);
      }
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8::sequenceLength(data_, i);
      if (len == 0) {
        // Invalid bytes read as U+FFFD (strict callers refuse them earlier).
        utf8::append(scratch_, 0xFFFD);
        ++i;
      } else {
        scratch_.append(data_.substr(i, len));
        i += len;
      }
      continue;
    }
    // A run of plain ASCII is copied at once.
    const std::size_t run = 1 + plainRun(data_, i + 1);
    // The 1 in run stands for c, already known to be plain, so i advances even when plainRun
    // returns 0.
    scratch_.append(data_.substr(i, run));
    i += run;
  }
  return fail(ErrSyntax);
}

// Applies the same escape and control character rules as the decoding loop, but writes nothing and
// leaves the escapes in tok.text. Surrogates are not paired, and bytes from 0x80 up are passed
// over without a UTF-8 check.
Result<void> Tokenizer::checkString(Token& tok, std::size_t start, std::size_t i) {
  const std::size_t n = data_.size();
  while (i < n) {
    i += plainRun(data_, i);
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(data_[i]);
    if (c == '"') {
      tok.text = data_.substr(start, i - start);
      pos_ = i + 1;
      return {};
    }
    if (c < 0x20) return fail(ErrSyntax);
    if (c == '\\') {
      if (i + 1 >= n) return fail(ErrSyntax);
      char e = data_[i + 1];
      if (e == 'u') {
        if (i + 6 > n) return fail(ErrSyntax);
        for (std::size_t k = 2; k < 6; ++k) {
          if (hexDigitValue(data_[i + k]) < 0) return fail(ErrSyntax);
        }
        i += 6;
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return fail(ErrSyntax);
      }
      i += 2;
      continue;
    }
    ++i;
  }
  return fail(ErrSyntax);
}

Result<void> Tokenizer::skipValue(const Token& first) {
  if (first.kind != TokenKind::BeginObject && first.kind != TokenKind::BeginArray) {
    return first.isScalar() ? Result<void>{} : fail(ErrSyntax);
  }
  // Call this right after next has returned first, while its container is still on top of the
  // stack. For [1,[2]] the depth is 1 and the target 0; the inner array raises it to 2 and back to
  // 1, and the last bracket ends the loop.
  const std::size_t target = stack_.size() - 1;
  while (stack_.size() > target) {
    LV_ASSIGN_OR_RETURN(const Token t, next());
    if (t.kind == TokenKind::End) return fail(ErrSyntax);
  }
  return {};
}

}  // namespace platform::json
