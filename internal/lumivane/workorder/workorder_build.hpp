#pragma once
// Building a work order: the front-end directory becomes the manifest, the
// book is read strictly, and the scenario is captured from the stated
// inputs, selection and profile, so that every commitment in the work order
// comes from the bytes themselves. Every refusal names the file or field
// and says why.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/work/types.hpp"
#include "lumivane/workorder/frontend_listing.hpp"
#include "releaseqa/records.hpp"

namespace lumivane::workorder {

inline constexpr std::int64_t kDefaultTimeoutMs = 60000;

// What a person states about a scenario; the book supplies the rest.
struct StatedScenario {
  releaseqa::Inputs inputs;
  releaseqa::Selection selection;
  releaseqa::Profile profile;
  static constexpr auto fields() {
    return std::tuple{json::field("inputs", &StatedScenario::inputs),
                      json::field("selection", &StatedScenario::selection),
                      json::field("profile", &StatedScenario::profile)};
  }
};

// Values given on the command line; each one set replaces the file's value.
struct Overrides {
  std::optional<std::string> projectId, gameId, revision;
  // Input name ("source", "frontend", "math", "art", "sound", "motion",
  // "animation") and its digest.
  std::vector<std::pair<std::string, std::string>> digests;
  std::optional<std::string> mode, variant, bookId, costX100;
  std::optional<std::string> profileName, currency, language;
  std::optional<std::int64_t> width, height;
  std::optional<bool> reducedMotion;
  std::optional<std::vector<std::string>> actions;
};

// Strict reading of a scenario file: one JSON object with `inputs`,
// `selection` and `profile`, no other members.
Result<StatedScenario> readStatedScenario(const std::string& path);

// Refuses a digest override whose input name is unknown; it needs no
// scenario, so a command line is judged before any file is read.
Result<void> checkOverrides(const Overrides& overrides);
// Checks as checkOverrides does, then replaces: all or nothing.
Result<void> applyOverrides(StatedScenario& stated, const Overrides& overrides);

struct Request {
  std::string frontendDir;
  std::string entry;
  std::string bookPath;
  StatedScenario scenario;
  std::int64_t timeoutMs = kDefaultTimeoutMs;
  // Patterns of front-end paths left out of the manifest (see excludedBy).
  std::vector<std::string> exclude;
};

struct Built {
  Work work;
  std::vector<std::string> warnings;  // for standard error; none refuses the work order
};

// An empty selection `bookId` becomes the book's own id.
Result<Built> buildWork(const Request& request);

// The front-end half of a work order, listed and checked once and shared by
// every order built on it (a release plan builds many).
struct Frontend {
  Manifest manifest;
  std::string entry;
  std::string entryPage;              // the entry page's text, for the icon check
  std::vector<std::string> warnings;  // of the listing
};

// Refuses an entry path that breaks the path rule or is not listed.
Result<Frontend> prepareFrontend(const std::string& dir, const std::string& entry,
                                 const std::vector<std::string>& exclude);

// buildWork for a book already in memory (its bytes as read; `subject` names
// it in a refusal) on a prepared front end.
Result<Built> buildWorkOn(const Frontend& frontend, std::string_view subject, std::string bookBytes,
                          const StatedScenario& scenario, std::int64_t timeoutMs);

// The work order as the worker reads it: compact JSON, absent lists as null,
// the book in standard Base64, and a final line feed.
std::string encodeWork(const Work& work);

// Writes the work order through a temporary file and a rename, so a reader
// never sees half a work order.
Result<void> writeWork(const std::string& path, const Work& work);

}  // namespace lumivane::workorder
