/*
 * Builds a work order in stages that each stop at the first refusal. A stated scenario is decoded,
 * command-line values are laid over it, and buildWork runs the cheap checks before it lists the
 * front end and hands over to buildWorkOn. That second half repeats the timeout, book and scenario
 * checks, because it can also be called directly with a front end prepared once for many orders.
 * The finished order is measured in its encoded form, the same form writeWork puts on disk.
 */
#include "lumivane/workorder/workorder_build.hpp"

#include <algorithm>
#include <array>

#include "lumivane/work/manifest.hpp"
#include "lumivane/workorder/frontend_traps.hpp"
#include "platform/files.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/rule_explain.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane::workorder {
namespace {

// Icon links sit in a page's head; a longer page is looked at up to here.
constexpr std::size_t kEntryScanBytes = 4 * 1024 * 1024;

// The subjects end in a blank because a path or name is appended to them directly.
constexpr std::string_view kScenarioSubject = "scenario ";
constexpr std::string_view kBookSubject = "book ";
constexpr std::string_view kEntrySubject = "entry ";
constexpr std::string_view kUnknownDigest =
    "unknown input (one of source, frontend, math, art, sound, motion, animation)";
constexpr std::string_view kBadEntry =
    "not a relative path of plain segments (no empty, \".\" or \"..\" segment, no backslash, valid UTF-8)";
// Completes a sentence whose subject is the entry, so it is joined with a blank and not through
// refusal, which would put a colon between them.
constexpr std::string_view kEntryMissing =
    "is not a file listed from the front-end directory (missing, or left out by --exclude); the origin would "
    "answer 404";

// Gives refusals one shape, subject, colon, reason: subject "entry a/../b" with kBadEntry reads
// "entry a/../b: not a relative path of plain segments ...".
Error refusal(std::string_view subject, std::string_view reason) {
  return Error(std::string(subject) + ": " + std::string(reason));
}

std::string tooLong(std::size_t limit) { return "longer than " + std::to_string(limit) + " bytes"; }

// Reads at most `limit` bytes, plus one to tell an oversized file from a full one.
Result<std::string> readLimited(std::string_view subject, const std::string& path, std::size_t limit) {
  // With a limit of 10, a file of 10 bytes yields 10 and passes, while a longer one yields 11 and
  // is refused. Reading only `limit` bytes would make the two look alike and pass a cut-off file
  // on.
  auto data = platform::readFileCapped(path, limit + 1);
  if (!data) return platform::fail(refusal(subject, data.error().text()));
  if (data->size() > limit) return platform::fail(refusal(subject, tooLong(limit)));
  return data;
}

// Maps an input name to its member of `in`, or to nullptr for a name not in the table. Names match
// exactly, case included. The pointer leads into `in`, so it must not outlive it. A name added
// here belongs in kUnknownDigest too.
std::string* digestField(releaseqa::Inputs& in, std::string_view name) {
  const std::array<std::pair<std::string_view, std::string*>, 7> fields{{
      {"source", &in.sourceSha256},
      {"frontend", &in.frontendSha256},
      {"math", &in.mathSha256},
      {"art", &in.artSha256},
      {"sound", &in.soundSha256},
      {"motion", &in.motionSha256},
      {"animation", &in.animationSha256},
  }};
  for (const auto& [key, field] : fields) {
    if (key == name) return field;
  }
  return nullptr;
}

// The member and the rule when they can be named, else the validator's reason.
std::string ruleBroken(std::string explanation, const Result<void>& refused) {
  // `refused` must hold an error, since error() on a success is undefined; callers get here only
  // after a failed check.
  if (explanation.empty()) return refused.error().text();
  return explanation;
}

// An unset value leaves the target alone, but a set empty string does replace it. An empty book id
// override therefore clears the file's id, and captureStated then fills in the book's own.
template <class T>
void replace(T& target, const std::optional<T>& value) {
  if (value) target = *value;
}

Result<void> checkTimeout(std::int64_t timeoutMs) {
  // Both bounds are themselves allowed.
  if (timeoutMs < MinTimeoutMs || timeoutMs > MaxTimeoutMs) {
    return platform::fail(refusal("timeoutMs", "must be between " + std::to_string(MinTimeoutMs) + " and " +
                                                   std::to_string(MaxTimeoutMs) + " milliseconds"));
  }
  return {};
}

// The validators run one by one first so that a refusal says which part of
// the scenario is wrong; Capture then derives every commitment. An empty
// selection `bookId` becomes the book's own id.
Result<releaseqa::Scenario> captureStated(StatedScenario stated, const library::Book& book) {
  // Filled in before validateSelection, so the check sees the final id: a book with id 7 gives
  // "7". `stated` is a copy, so the caller's empty id stays empty and the same statement can be
  // captured against another book.
  if (stated.selection.bookId.empty()) stated.selection.bookId = std::to_string(book.id);
  if (auto ok = releaseqa::validateInputs(stated.inputs); !ok) {
    return platform::fail(refusal("scenario", ruleBroken(releaseqa::explainInputs(stated.inputs, "inputs"), ok)));
  }
  if (auto ok = releaseqa::validateSelection(stated.selection); !ok) {
    return platform::fail(
        refusal("scenario", ruleBroken(releaseqa::explainSelection(stated.selection, "selection"), ok)));
  }
  if (auto ok = releaseqa::validateProfile(stated.profile); !ok) {
    return platform::fail(refusal("scenario", ruleBroken(releaseqa::explainProfile(stated.profile, "profile"), ok)));
  }
  auto scenario = releaseqa::Capture(stated.inputs, stated.selection, stated.profile, book);
  if (!scenario) return platform::fail(refusal("scenario", scenario.error().text()));
  return scenario;
}

}  // namespace

Result<StatedScenario> readStatedScenario(const std::string& path) {
  const std::string subject = std::string(kScenarioSubject) + path;
  LV_ASSIGN_OR_RETURN(const std::string data, readLimited(subject, path, releaseqa::MaxArtifactBytes));
  StatedScenario stated;
  if (auto ok = releaseqa::Decode(data, stated); !ok) return platform::fail(refusal(subject, ok.error().text()));
  return stated;
}

Result<void> checkOverrides(const Overrides& o) {
  // An empty record that only serves the name lookup; nothing is written to it.
  releaseqa::Inputs probe;
  for (const auto& d : o.digests) {
    if (digestField(probe, d.first) == nullptr) return platform::fail(refusal("--digest " + d.first, kUnknownDigest));
  }
  return {};
}

Result<void> applyOverrides(StatedScenario& stated, const Overrides& o) {
  // Must come before the first replacement, so that an unknown digest name leaves `stated`
  // untouched.
  LV_TRY(checkOverrides(o));
  replace(stated.inputs.projectId, o.projectId);
  replace(stated.inputs.gameId, o.gameId);
  replace(stated.inputs.revision, o.revision);
  // checkOverrides has found each of these names, so digestField cannot return nullptr here. When
  // a name is given twice, the later digest wins.
  for (const auto& [name, value] : o.digests) {
    *digestField(stated.inputs, name) = value;
  }
  replace(stated.selection.mode, o.mode);
  replace(stated.selection.variant, o.variant);
  replace(stated.selection.bookId, o.bookId);
  replace(stated.selection.costX100, o.costX100);
  replace(stated.profile.name, o.profileName);
  replace(stated.profile.currency, o.currency);
  replace(stated.profile.language, o.language);
  replace(stated.profile.width, o.width);
  replace(stated.profile.height, o.height);
  replace(stated.profile.reducedMotion, o.reducedMotion);
  // Assigned as a whole optional because the profile's member accepts one; replace would deduce
  // two different types for T. A set but empty list still replaces the file's list.
  if (o.actions) stated.profile.actions = o.actions;
  return {};
}

Result<Frontend> prepareFrontend(const std::string& dir, const std::string& entry,
                                 const std::vector<std::string>& exclude) {
  const std::string entrySubject = std::string(kEntrySubject) + entry;
  // Checked before the listing because the entry is later appended to `dir` to read the page.
  if (!validPath(entry)) return platform::fail(refusal(entrySubject, kBadEntry));
  LV_ASSIGN_OR_RETURN(auto listing, listFrontend(dir, exclude));
  const auto& files = listing.manifest.files;
  // The match is exact, and an empty listing refuses every entry.
  if (std::none_of(files.begin(), files.end(), [&](const File& f) { return f.path == entry; })) {
    return platform::fail(Error(entrySubject + " " + std::string(kEntryMissing)));
  }
  Frontend frontend;
  // `files` refers into this manifest, so it must not be used after the move.
  frontend.manifest = std::move(listing.manifest);
  frontend.entry = entry;
  // Read through the same path the listing took; a page that cannot be read
  // now simply shows no icon link.
  frontend.entryPage = platform::readFileCapped(dir + "/" + entry, kEntryScanBytes).value_or("");
  frontend.warnings = std::move(listing.warnings);
  return frontend;
}

// Takes the book by value so that the bytes which were parsed are the very bytes moved into the
// order. The front end is only read and its parts are copied, which lets the next order reuse it.
Result<Built> buildWorkOn(const Frontend& frontend, std::string_view subject, std::string bookBytes,
                          const StatedScenario& stated, std::int64_t timeoutMs) {
  LV_TRY(checkTimeout(timeoutMs));
  const std::string bookSubject = std::string(kBookSubject) + std::string(subject);
  auto book = releaseqa::ParseBook(bookBytes);
  if (!book) return platform::fail(refusal(bookSubject, book.error().text()));
  LV_ASSIGN_OR_RETURN(auto scenario, captureStated(stated, *book));

  Built built;
  // Warnings keep a fixed order: the listing's, then the icon's, then those about the replay path.
  built.warnings = frontend.warnings;
  for (auto& w : faviconWarnings(frontend.manifest, frontend.entry, frontend.entryPage)) {
    built.warnings.push_back(std::move(w));
  }
  // Has to run before `scenario` is moved into the order below.
  for (auto& w : segmentWarnings(scenario)) built.warnings.push_back(std::move(w));

  built.work.schema = 1;
  built.work.scenario = std::move(scenario);
  built.work.book.bytes = std::move(bookBytes);
  built.work.frontend = frontend.manifest;
  built.work.entry = frontend.entry;
  built.work.timeoutMs = timeoutMs;
  // The limit applies to the encoded text with its line feed, not to the raw book, because Base64
  // turns every 3 bytes into 4 characters. A text of exactly MaxWorkBytes passes. The text is
  // dropped here and encoded again when the order is written.
  if (encodeWork(built.work).size() > MaxWorkBytes) return platform::fail(refusal("work order", tooLong(MaxWorkBytes)));
  return built;
}

Result<Built> buildWork(const Request& r) {
  // The refusals come in the order a person fixes them: budget, entry path,
  // book, scenario, then the front-end listing.
  LV_TRY(checkTimeout(r.timeoutMs));
  if (!validPath(r.entry)) return platform::fail(refusal(std::string(kEntrySubject) + r.entry, kBadEntry));
  const std::string bookSubject = std::string(kBookSubject) + r.bookPath;
  LV_ASSIGN_OR_RETURN(std::string bookBytes, readLimited(bookSubject, r.bookPath, releaseqa::MaxBookBytes));
  auto book = releaseqa::ParseBook(bookBytes);
  if (!book) return platform::fail(refusal(bookSubject, book.error().text()));
  // Only the error matters here; the captured scenario is dropped and buildWorkOn captures it
  // again. Without this call, a bad scenario would be reported only after the whole front end had
  // been listed.
  LV_TRY(captureStated(r.scenario, *book));
  LV_ASSIGN_OR_RETURN(const auto frontend, prepareFrontend(r.frontendDir, r.entry, r.exclude));
  return buildWorkOn(frontend, r.bookPath, std::move(bookBytes), r.scenario, r.timeoutMs);
}

std::string encodeWork(const Work& work) {
  std::string out = json::writeRecord(work, json::AbsentList::Null);
  out.push_back('\n');
  return out;
}

Result<void> writeWork(const std::string& path, const Work& work) {
  // The private variant gives the file mode 0600, readable by its owner alone.
  if (auto ok = platform::writeFilePrivate(path, encodeWork(work)); !ok) {
    return platform::fail(refusal("output " + path, ok.error().text()));
  }
  return {};
}

}  // namespace lumivane::workorder
