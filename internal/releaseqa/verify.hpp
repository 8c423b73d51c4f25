#pragma once
// Evidence verification: a saved scenario against current inputs, selection
// and book, and optionally against browser evidence.
#include <optional>
#include <string>
#include <vector>

#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

struct Report {
  std::int64_t schema = 0;
  std::string scenarioSha256;
  std::string currentInputsSha256;
  std::string observationSha256;
  std::vector<std::string> stale;
  std::vector<Check> checks;
  bool replayMatches = false;
  std::string browserStatus;
  bool passed = false;
};

Result<std::vector<std::string>> StaleInputs(const Inputs& expected, const Inputs& current);
Result<Report> Verify(const Scenario& scenario, const Inputs& current, const Selection& selected,
                      const library::Book& book, const std::optional<Observation>& observation);
Result<void> validateObservation(const Observation& observation);
Check check(std::string id, bool ok, std::string detail);
bool allPass(const std::vector<Check>& checks);
bool profilesEqual(const Profile& a, const Profile& b);

}  // namespace releaseqa
