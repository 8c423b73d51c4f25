/*
 * Turns a release file into a checked Release, or into one error that names the file and the first
 * rule it breaks. Reading and decoding come first, then the tests for missing parts, then the
 * inputs, the modes and the profiles, each in list order. The folder is recorded last, and resolve
 * depends on it to turn the paths, kept as written, into files to open.
 */
#include "lumivane/plan/release.hpp"

#include <filesystem>
#include <set>

#include "platform/files.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/rule_explain.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane::plan {
namespace {

constexpr std::string_view kNoModes = "modes: at least one mode is needed";
constexpr std::string_view kNoProfiles = "profiles: at least one profile is needed";
constexpr std::string_view kNoBooks = "books: the library file is needed";
constexpr std::string_view kNoFrontend = "frontend and entry are needed";
constexpr std::string_view kTwice = "named twice";

Error refusal(const std::string& path, std::string_view what) {
  return Error("release " + path + ": " + std::string(what));
}

// The member and rule when they can be named, else the validator's reason.
std::string broken(std::string explanation, const Result<void>& refused) {
  return explanation.empty() ? refused.error().text() : explanation;
}

}  // namespace

// An empty path stays empty, so an absent weights table still reads as absent instead of becoming
// the folder itself. Joining is textual and does not consult the disk: base "rel/a" with
// "../books/x.jsonl" gives "rel/books/x.jsonl".
std::string Release::resolve(const std::string& p) const {
  if (p.empty() || base.empty() || std::filesystem::path(p).is_absolute()) return p;
  return (std::filesystem::path(base) / p).lexically_normal().string();
}

Result<Release> readRelease(const std::string& path) {
  // The cap is one byte above MaxArtifactBytes, so a file of exactly that size stays under it.
  auto data = platform::readFileCapped(path, releaseqa::MaxArtifactBytes + 1);
  if (!data) return platform::fail(refusal(path, data.error().text()));
  Release r;
  if (auto ok = releaseqa::Decode(*data, r); !ok) return platform::fail(refusal(path, ok.error().text()));
  if (r.modes.empty()) return platform::fail(refusal(path, kNoModes));
  if (r.profiles.empty()) return platform::fail(refusal(path, kNoProfiles));
  if (r.frontend.empty() || r.entry.empty()) return platform::fail(refusal(path, kNoFrontend));
  if (auto ok = releaseqa::validateInputs(r.inputs); !ok) {
    return platform::fail(refusal(path, broken(releaseqa::explainInputs(r.inputs, "inputs"), ok)));
  }
  // The key is the pair, so one mode may appear with several variants; only a repeat of both is
  // refused.
  std::set<std::pair<std::string, std::string>> modes;
  for (std::size_t i = 0; i < r.modes.size(); ++i) {
    const ModeSpec& m = r.modes[i];
    // Positions count from zero: a fault in the second mode is reported at "modes/1".
    const std::string at = "modes/" + std::to_string(i);
    // The book id is the library's to give; any valid one stands in for it.
    const releaseqa::Selection s{m.mode, m.variant, "1", m.costX100};
    if (auto ok = releaseqa::validateSelection(s); !ok) {
      return platform::fail(refusal(path, broken(releaseqa::explainSelection(s, at), ok)));
    }
    if (m.books.empty()) return platform::fail(refusal(path, at + "/" + std::string(kNoBooks)));
    if (!modes.emplace(m.mode, m.variant).second)
      return platform::fail(refusal(path, at + ": mode " + std::string(kTwice)));
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < r.profiles.size(); ++i) {
    const std::string at = "profiles/" + std::to_string(i);
    if (auto ok = releaseqa::validateProfile(r.profiles[i]); !ok) {
      return platform::fail(refusal(path, broken(releaseqa::explainProfile(r.profiles[i], at), ok)));
    }
    if (!names.insert(r.profiles[i].name).second) {
      return platform::fail(refusal(path, at + ": profile name " + std::string(kTwice)));
    }
  }
  // A release named without a folder, such as "release.json", leaves base empty, and resolve then
  // returns relative paths unchanged, to be taken from the working directory.
  r.base = std::filesystem::path(path).parent_path().string();
  return r;
}

}  // namespace lumivane::plan
