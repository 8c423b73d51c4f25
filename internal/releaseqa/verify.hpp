/*
 * Verify is the entry point and returns a Report; StaleInputs supplies its stale list,
 * validateObservation screens the optional evidence, and check and allPass build and reduce the
 * named checks. The other functions can also be called on their own.
 */
#pragma once
// Evidence verification: a saved scenario against current inputs, selection
// and book, and optionally against browser evidence.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "library/book.hpp"
#include "platform/json_record.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

struct Report {
  std::int64_t schema = 0;
  std::string scenarioSha256;
  std::string currentInputsSha256;
  // Stays empty when no observation was supplied.
  std::string observationSha256;
  std::vector<std::string> stale;
  std::vector<Check> checks;
  // Covers the inputs check and the replay checks, not the browser ones.
  bool replayMatches = false;
  // Either "pending", "pass" or "fail" once Verify has filled it.
  std::string browserStatus;
  // True only if replayMatches holds and browserStatus is "pass".
  bool passed = false;
  static constexpr auto fields() {
    namespace json = platform::json;
    return std::tuple{json::field("schema", &Report::schema),
                      json::field("scenarioSha256", &Report::scenarioSha256),
                      json::field("currentInputsSha256", &Report::currentInputsSha256),
                      json::field("observationSha256", &Report::observationSha256),
                      json::field("stale", &Report::stale),
                      json::field("checks", &Report::checks),
                      json::field("replayMatches", &Report::replayMatches),
                      json::field("browserStatus", &Report::browserStatus),
                      json::field("passed", &Report::passed)};
  }
};

Result<std::vector<std::string>> StaleInputs(const Inputs& expected, const Inputs& current);
// A mismatch is reported through the checks, so callers must read passed: a returned Report alone
// does not mean success.
Result<Report> Verify(const Scenario& scenario, const Inputs& current, const Selection& selected,
                      const library::Book& book, const std::optional<Observation>& observation);
Result<void> validateObservation(const Observation& observation);
Check check(std::string id, bool ok, std::string detail);
bool allPass(const std::vector<Check>& checks);
bool profilesEqual(const Profile& a, const Profile& b);

}  // namespace releaseqa
