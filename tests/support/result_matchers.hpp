#pragma once
// gmock matchers for platform::Result, so a failed check prints the error's
// text instead of an opaque object:
//   ASSERT_THAT(r, IsOk());                 // before dereferencing r
//   EXPECT_THAT(r, FailsWith(ErrInvalid));  // identity, anywhere in the wrap chain
//   EXPECT_THAT(r, FailsWithText("context canceled"));
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <utility>

#include "platform/error.hpp"

namespace platform {

// Found by argument-dependent lookup when gtest prints a Result.
template <class T>
void PrintTo(const Result<T>& r, std::ostream* os) {
  if (r)
    *os << "a value";
  else
    *os << "the error \"" << r.error().text() << "\"";
}

}  // namespace platform

namespace resultmatchers {

MATCHER(IsOk, negation ? "fails" : "succeeds") {
  if (arg) return true;
  *result_listener << "which fails with \"" << arg.error().text() << "\"";
  return false;
}

MATCHER_P(FailsWith, sentinel,
          std::string(negation ? "does not fail with" : "fails with") + " \"" + sentinel.text() +
              "\" or an error wrapping it") {
  if (arg) {
    *result_listener << "which succeeds";
    return false;
  }
  *result_listener << "which fails with \"" << arg.error().text() << "\"";
  return arg.error().is(sentinel);
}

MATCHER_P(FailsWithText, text,
          std::string(negation ? "does not fail with" : "fails with") + " the text \"" + std::string(text) + "\"") {
  if (arg) {
    *result_listener << "which succeeds";
    return false;
  }
  *result_listener << "which fails with \"" << arg.error().text() << "\"";
  return arg.error().text() == text;
}

}  // namespace resultmatchers
