#pragma once
// Errors as values. An Error is a small shared value: its text, the error it
// wraps (if any), and an identity. Copies share the identity, so a sentinel
// defined once compares equal to every copy of itself; `is` walks the wrap
// chain comparing identities, never texts.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class Error {
 public:
  // A new error with its own identity (use for sentinels and plain errors).
  explicit Error(std::string text);
  // A new error with its own identity that wraps `cause`; `text` is the
  // whole printed text (callers compose it, e.g. cause.text() + ": " + reason).
  Error(std::string text, const Error& cause);

  const std::string& text() const { return state_->text; }
  // True when this error or any error it wraps has the identity of `target`.
  bool is(const Error& target) const;
  // The wrapped error, or nullptr.
  const Error* cause() const { return state_->cause.get(); }

  friend bool operator==(const Error& a, const Error& b) { return a.state_ == b.state_; }

 private:
  struct State {
    std::string text;
    std::shared_ptr<const Error> cause;
  };
  std::shared_ptr<const State> state_;
};

// "%w: %s": the cause's text, a colon, a blank and the reason, wrapping cause.
Error wrapReason(const Error& cause, std::string_view reason);
// "prefix%w": prefix followed by the cause's text, wrapping cause.
Error wrapPrefix(std::string_view prefix, const Error& cause);

// A std::expected that cannot be dropped silently. A class rather than
// [[nodiscard]] on each declaration: one annotation covers every function,
// lambda and virtual returning a Result, including the ones written later.
// It adds nothing else; the monadic members (and_then, ...) would give back a
// plain std::expected, so use LV_TRY / LV_ASSIGN_OR_RETURN instead.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

// Error from errno with the system's message (strerror text).
Error systemError(int errnum);
Error systemError(std::string_view what, int errnum);

}  // namespace platform

// Propagates the error of a Result-valued expression out of the enclosing
// function. The one shorthand of the code base; use it only where it reads better.
#define LV_TRY(expr)                                                                                 \
  do {                                                                                               \
    if (auto lv_try_r_ = (expr); !lv_try_r_) return ::std::unexpected(std::move(lv_try_r_).error()); \
  } while (0)

// `LV_ASSIGN_OR_RETURN(auto x, f());` declares or assigns `x` from the value
// of a Result-valued expression, or propagates its error. It expands to more
// than one statement: use it inside braces, never as the body of an unbraced
// if/else. Two uses on one line would clash (the temporary is named by line).
#define LV_ASSIGN_OR_RETURN(lhs, expr) LV_ASSIGN_OR_RETURN_(LV_CONCAT_(lv_assign_r_, __LINE__), lhs, expr)
#define LV_ASSIGN_OR_RETURN_(tmp, lhs, expr)                  \
  auto tmp = (expr);                                          \
  if (!tmp) return ::std::unexpected(std::move(tmp).error()); \
  lhs = *std::move(tmp)
#define LV_CONCAT_(a, b) LV_CONCAT_INNER_(a, b)
#define LV_CONCAT_INNER_(a, b) a##b
