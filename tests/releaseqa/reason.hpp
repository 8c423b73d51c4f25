#pragma once
// Assertion helper for validation errors: the exact text and the identity.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "releaseqa/artifact_json.hpp"

namespace releaseqa_test {

// Success when `reason` is empty, else a validation error with that reason.
template <class R>
::testing::AssertionResult hasReason(const R& result, std::string_view reason) {
  if (reason.empty()) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unexpected error: " << result.error().text();
  }
  if (result) return ::testing::AssertionFailure() << "succeeded, wanted: " << reason;
  const std::string want = "invalid release QA artifact: " + std::string(reason);
  if (result.error().text() != want) return ::testing::AssertionFailure() << "got: " << result.error().text();
  if (!result.error().is(releaseqa::ErrInvalid)) return ::testing::AssertionFailure() << "does not wrap ErrInvalid";
  return ::testing::AssertionSuccess();
}

}  // namespace releaseqa_test
