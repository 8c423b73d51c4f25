#pragma once
// The run record: what a run was given and what it gave back, as digests of
// the exact bytes, written beside the result wherever this project runs the
// worker. The result itself names neither its work order nor the build it
// ran, so without this record a result kept from another order (or an older
// build of the same front-end) would verify against any order whose events
// match.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "lumivane/work/engine.hpp"
#include "lumivane/work/types.hpp"

namespace lumivane::verdict {

inline constexpr const char* kRunRecordFile = "run.json";

struct RunRecord {
  std::int64_t schema = 1;
  // SHA-256 of the work order's exact bytes.
  std::string workSha256;
  // SHA-256 of the result exactly as printed: the one JSON line with its
  // trailing line feed. Empty when the run printed no result.
  std::string resultSha256;
  // SHA-256 of screenshot.png; empty when the run left none.
  std::string screenshotSha256;
  // How the worker ended: its exit status, or 128 plus the signal's number.
  std::int64_t exitStatus = 0;
  // The browser's product string from the result; empty without a result.
  std::string runtime;
  // The digest over the list of frames the run kept (see frames_folder.hpp);
  // empty when it kept none. Records from before frames leave it out.
  std::string framesSha256;
  // The clock the page ran on: "stepped" (page time the run advanced, with
  // its randomness seeded by `clockSeed`, visual::clockSeedOf the order) or
  // "real". Records from before the stepped clock leave both out; records
  // from before the seed followed the order's key hold the work digest.
  std::string clock;
  std::string clockSeed;
  // The build that made the record (platform::buildVersion). Records from
  // before builds named themselves leave it out; no check depends on it.
  std::string version;
  // SHA-256 of amounts.json, the amounts the frames showed as the run read
  // them; empty when it read none. Records from before it leave it out.
  std::string amountsSha256;
  // The engine the page ran in ("chromium" or "webkit", work/engine.hpp),
  // which the result's runtime must agree with. Records from before a
  // second engine leave it out.
  std::string engine;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &RunRecord::schema),
                      json::field("workSha256", &RunRecord::workSha256),
                      json::field("resultSha256", &RunRecord::resultSha256),
                      json::field("screenshotSha256", &RunRecord::screenshotSha256),
                      json::field("exitStatus", &RunRecord::exitStatus),
                      json::field("runtime", &RunRecord::runtime),
                      json::field("framesSha256", &RunRecord::framesSha256),
                      json::field("clock", &RunRecord::clock),
                      json::field("clockSeed", &RunRecord::clockSeed),
                      json::field("version", &RunRecord::version),
                      json::field("amountsSha256", &RunRecord::amountsSha256),
                      json::field("engine", &RunRecord::engine)};
  }
};

// The record of one run. `result` is the printed result line (empty when the
// worker printed none), `screenshot` the PNG's bytes when there is one,
// `framesSha256` the digest of the frames it kept (empty for none), `clock`
// the page's clock ("stepped" seeds it from the order's baseline key, and an
// order that does not decode, which no clock ran for, has no seed; empty:
// not said), `amountsSha256` the digest of the amounts file (empty for
// none), `engine` the engine that ran the page. The record names this
// build's version.
RunRecord runRecordOf(std::string_view work, std::string_view result, const std::optional<std::string>& screenshot,
                      int exitStatus, std::string framesSha256 = {}, std::string_view clock = {},
                      std::string amountsSha256 = {}, std::string_view engine = kEngineChromium);

inline constexpr std::string_view kSteppedClock = "stepped";
inline constexpr std::string_view kRealClock = "real";

// Strict reading: the worker's decoder (no unknown or duplicate members),
// schema 1, the work digest required, the others empty or digest text,
// and an exit status that a process can have. ErrInvalid on any failure.
Result<RunRecord> decodeRunRecord(std::string_view raw);

// Compact JSON, every member in field order, followed by a line feed.
std::string writeRunRecord(const RunRecord& record);

}  // namespace lumivane::verdict
