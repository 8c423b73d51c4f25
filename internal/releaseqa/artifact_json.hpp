#pragma once
// Strict reading of release-QA artefacts, canonical integers and digests.
// Every failure is a validation error: it wraps ErrInvalid and reads
// "invalid release QA artifact: <reason>".
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error.hpp"
#include "platform/json_record.hpp"
#include "platform/json_strict.hpp"
#include "releaseqa/records.hpp"

namespace releaseqa {

using platform::Error;
using platform::Result;

extern const Error ErrInvalid;   // "invalid release QA artifact"
extern const Error ErrMismatch;  // "release QA evidence does not match"

// A validation error with a fixed reason.
Error invalid(std::string_view reason);

// SHA-256 of data as 64 lowercase hexadecimal digits.
std::string digest(std::string_view data);

// Canonical unsigned decimal integer text: "0", or a nonzero digit and at
// most 18 more, at most 9223372036854775807; `positive` refuses 0.
Result<std::uint64_t> integer(std::string_view value, bool positive);

// The structural pass with its reasons.
Result<void> uniqueJSON(std::string_view data);

// The reason of a structural fault (Utf8 ... Trailing).
std::string_view structureReason(platform::json::StructureFault f);

// The checks of Decode before its record pass: at most MaxArtifactBytes,
// and uniqueJSON. For a reader that maps the text in a pass of its own.
Result<void> checkArtifactText(std::string_view data);

namespace detail {
// True when the one value of an already checked text is `null`.
bool isNull(std::string_view data);
}  // namespace detail

// Strict decoding: at most MaxArtifactBytes, uniqueJSON, then the record
// pass refusing unknown members ("artifact fields" on any mapping failure).
template <class T>
Result<void> Decode(std::string_view data, T& value) {
  LV_TRY(checkArtifactText(data));
  // A top-level null leaves a record as it was and gives a raw holder the
  // four bytes of the value; the record reader would reset both instead.
  if constexpr (platform::json::Record<T> || std::is_same_v<T, platform::json::RawJSON>) {
    if (detail::isNull(data)) {
      if constexpr (std::is_same_v<T, platform::json::RawJSON>) value.bytes = "null";
      return {};
    }
  }
  if (!platform::json::readRecord(data, value, platform::json::Unknown::Refuse)) {
    return platform::fail(invalid("artifact fields"));
  }
  return {};
}

// SHA-256 of the record's canonical form (absent lists written as null).
template <class T>
std::string canonicalDigest(const T& value) {
  return digest(platform::json::writeRecord(value, platform::json::AbsentList::Null));
}

}  // namespace releaseqa
