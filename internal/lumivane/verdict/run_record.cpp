#include "lumivane/verdict/run_record.hpp"

#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "platform/build_version.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane::verdict {

namespace {

// A run record is a few hundred bytes; this leaves room and bounds the read.
constexpr std::size_t kMaxRunRecordBytes = 64 << 10;
constexpr std::int64_t kMaxExitStatus = 255;
constexpr std::size_t kMaxRuntimeBytes = 256;
constexpr std::size_t kMaxVersionBytes = 256;

bool digestOrEmpty(const std::string& value) { return value.empty() || releaseqa::validDigest(value); }

}  // namespace

RunRecord runRecordOf(std::string_view work, std::string_view result, const std::optional<std::string>& screenshot,
                      int exitStatus, std::string framesSha256, std::string_view clock, std::string amountsSha256,
                      std::string_view engine) {
  RunRecord r;
  r.engine = engine;
  r.framesSha256 = std::move(framesSha256);
  r.amountsSha256 = std::move(amountsSha256);
  r.workSha256 = Digest(work);
  r.clock = clock;
  if (clock == kSteppedClock) {
    if (auto decoded = DecodeWork(work)) r.clockSeed = visual::clockSeedOf(*decoded);
  }
  if (!result.empty()) {
    r.resultSha256 = Digest(result);
    // A result that does not decode still gets its digest; only the runtime
    // is left out, since it cannot be read.
    if (auto decoded = decodeResult(result)) r.runtime = decoded->runtime;
  }
  if (screenshot) r.screenshotSha256 = Digest(*screenshot);
  r.exitStatus = exitStatus;
  r.version = platform::buildVersion();
  return r;
}

Result<RunRecord> decodeRunRecord(std::string_view raw) {
  RunRecord r;
  r.schema = 0;  // a record that leaves the schema out is refused
  LV_TRY(decodeJSON(raw, r, kMaxRunRecordBytes));
  const bool ok = r.schema == 1 && releaseqa::validDigest(r.workSha256) && digestOrEmpty(r.resultSha256) &&
                  digestOrEmpty(r.screenshotSha256) && digestOrEmpty(r.framesSha256) &&
                  (r.clock.empty() || r.clock == kSteppedClock || r.clock == kRealClock) &&
                  digestOrEmpty(r.clockSeed) && digestOrEmpty(r.amountsSha256) && r.exitStatus >= 0 &&
                  r.exitStatus <= kMaxExitStatus && r.runtime.size() <= kMaxRuntimeBytes &&
                  r.version.size() <= kMaxVersionBytes && (r.engine.empty() || knownEngine(r.engine));
  if (!ok) return platform::fail(ErrInvalid);
  return r;
}

std::string writeRunRecord(const RunRecord& record) {
  std::string out = json::writeRecord(record, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

}  // namespace lumivane::verdict
