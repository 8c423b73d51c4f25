/*
 * Builds errors as shared immutable state and links each wrapper to its cause, so a sentinel stays
 * recognisable under added text.
 */
#include "platform/error.hpp"

#include <cstring>

namespace platform {

Error::Error(std::string text) : state_(std::make_shared<State>(State{std::move(text), nullptr})) {}

// Copying the cause copies only its state pointer, so the stored cause still equals the original
// and is() can find it.
Error::Error(std::string text, const Error& cause)
    : state_(std::make_shared<State>(State{std::move(text), std::make_shared<const Error>(cause)})) {}

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (*e == target) return true;
  }
  return false;
}

Error wrapReason(const Error& cause, std::string_view reason) {
  std::string text = cause.text();
  text += ": ";
  text += reason;
  return Error(std::move(text), cause);
}

Error wrapPrefix(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.text();
  return Error(std::move(text), cause);
}

Error systemError(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  std::string text(msg);
  // Lower-case first letter, as system errors usually read inside a sentence.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(std::move(text));
}

Error systemError(std::string_view what, int errnum) {
  // For example, "open x" with ENOENT reads "open x: no such file or directory" in the C locale,
  // and the plain system error stays reachable as the cause.
  return wrapPrefix(std::string(what) + ": ", systemError(errnum));
}

}  // namespace platform
