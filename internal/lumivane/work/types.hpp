#pragma once
// The work order the worker reads and the result record it prints.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.hpp"
#include "platform/json_record.hpp"
#include "releaseqa/records.hpp"

namespace lumivane {

namespace json = platform::json;
using platform::Error;
using platform::Result;

// The worker's one sentinel; it carries no detail about which rule failed.
extern const Error ErrInvalid;  // "browser QA: invalid or changed evidence"

inline constexpr std::size_t MaxWorkBytes = 16777216;
// Readers take one byte more than the decoder accepts, so an oversized work
// order is told apart from one of exactly the limit.
inline constexpr std::size_t WorkReadCap = MaxWorkBytes + 1;

// The time budget a work order may give the browser run.
inline constexpr std::int64_t MinTimeoutMs = 1000;
inline constexpr std::int64_t MaxTimeoutMs = 120000;

struct File {
  std::string path;
  std::int64_t bytes = 0;
  std::string sha256;
  static constexpr auto fields() {
    return std::tuple{json::field("path", &File::path), json::field("bytes", &File::bytes),
                      json::field("sha256", &File::sha256)};
  }
  friend bool operator==(const File&, const File&) = default;
};

struct Manifest {
  std::int64_t schema = 0;
  std::vector<File> files;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &Manifest::schema), json::field("files", &Manifest::files)};
  }
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Work {
  std::int64_t schema = 0;
  releaseqa::Scenario scenario;
  json::ByteString book;
  Manifest frontend;
  std::string entry;
  std::int64_t timeoutMs = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &Work::schema), json::field("scenario", &Work::scenario),
                      json::field("book", &Work::book),     json::field("frontend", &Work::frontend),
                      json::field("entry", &Work::entry),   json::field("timeoutMs", &Work::timeoutMs)};
  }
};

struct Action {
  std::string name;
  std::string status;
  std::string detail;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &Action::name), json::field("status", &Action::status),
                      json::field("detail", &Action::detail)};
  }
  friend bool operator==(const Action&, const Action&) = default;
};

struct Lifecycle {
  std::int64_t roundStarts = 0;
  std::int64_t roundEnds = 0;
  bool active = false;
  static constexpr auto fields() {
    return std::tuple{json::field("roundStarts", &Lifecycle::roundStarts),
                      json::field("roundEnds", &Lifecycle::roundEnds), json::field("active", &Lifecycle::active)};
  }
  friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
};

struct BrowserResult {
  std::string runtime;
  std::string adapter;
  releaseqa::Profile profile;
  std::vector<releaseqa::Event> events;
  bool completed = false;
  std::string displayedPayoutX100;
  Lifecycle lifecycle;
  std::vector<Action> actions;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::int64_t deniedRequests = 0;
  std::int64_t replayRequests = 0;
  std::int64_t viewportWidth = 0;
  std::int64_t viewportHeight = 0;
  bool reducedMotion = false;
  File screenshot;
  static constexpr auto fields() {
    return std::tuple{json::field("runtime", &BrowserResult::runtime),
                      json::field("adapter", &BrowserResult::adapter),
                      json::field("profile", &BrowserResult::profile),
                      json::field("events", &BrowserResult::events),
                      json::field("completed", &BrowserResult::completed),
                      json::field("displayedPayoutX100", &BrowserResult::displayedPayoutX100),
                      json::field("lifecycle", &BrowserResult::lifecycle),
                      json::field("actions", &BrowserResult::actions),
                      json::field("errors", &BrowserResult::errors),
                      json::field("warnings", &BrowserResult::warnings),
                      json::field("deniedRequests", &BrowserResult::deniedRequests),
                      json::field("replayRequests", &BrowserResult::replayRequests),
                      json::field("viewportWidth", &BrowserResult::viewportWidth),
                      json::field("viewportHeight", &BrowserResult::viewportHeight),
                      json::field("reducedMotion", &BrowserResult::reducedMotion),
                      json::field("screenshot", &BrowserResult::screenshot)};
  }
};

// The strict decoder: at most `limit` bytes, valid UTF-8, the structural
// pass, then the record pass refusing unknown members. ErrInvalid on any failure.
template <class T>
Result<void> decodeJSON(std::string_view raw, T& target, std::size_t limit);

namespace detail {
Result<void> structuralChecks(std::string_view raw, std::size_t limit);
}

template <class T>
Result<void> decodeJSON(std::string_view raw, T& target, std::size_t limit) {
  LV_TRY(detail::structuralChecks(raw, limit));
  if (!json::readRecord(raw, target, json::Unknown::Refuse)) return platform::fail(ErrInvalid);
  return {};
}

// Decodes a whole work order (limit 16 MiB). On error the record is partly
// filled and must not be used.
Result<Work> DecodeWork(std::string_view raw);

// SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Digest(std::string_view bytes);

// The printed form: compact JSON, every member in field order, every list
// written (as [] when empty), followed by one line feed.
std::string printResult(const BrowserResult& result);

}  // namespace lumivane
