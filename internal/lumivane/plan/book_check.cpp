/*
 * Decides which books are refused, from a single file, a library or a folder, and passes each
 * refusal to the caller's sink as it is found. The path's name picks the route: a library goes
 * line by line through the threaded BookReader, other files are read whole. One BookCounts is
 * threaded through all the routes, so a folder's totals add up over its files. A refused book is a
 * result, not a failure: only input that cannot be read ends the check with an error.
 */
#include "lumivane/plan/book_check.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/plan/book_reader.hpp"
#include "lumivane/plan/line_source.hpp"
#include "platform/files.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_explain.hpp"
#include "releaseqa/book_reading.hpp"

namespace lumivane::plan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBookSize = "book size";
constexpr std::string_view kNoBooks = "holds no book file (*.json, *.jsonl or *.jsonl.zst)";

bool isLibrary(std::string_view name) { return name.ends_with(".jsonl") || name.ends_with(".jsonl.zst"); }
bool isBookFile(std::string_view name) { return name.ends_with(".json") || isLibrary(name); }

// The reason alone, as the strict reading words it after its sentinel.
std::string reasonOf(const platform::Error& e) {
  // With a sentinel text of "S", "S: reason" becomes "reason"; a text without that prefix stays
  // whole.
  const std::string prefix = releaseqa::ErrInvalid.text() + ": ";
  return e.text().starts_with(prefix) ? e.text().substr(prefix.size()) : e.text();
}

void tell(const CheckSink& sink, const std::string& subject, const std::string& reason,
          std::vector<std::string> rules) {
  sink(BookRefusal{subject, reason, std::move(rules)});
}

std::string oversized() { return "book: more than " + std::to_string(releaseqa::MaxBookBytes) + " bytes"; }

void checkOne(std::string_view text, const std::string& subject, const CheckSink& sink, BookCounts& counts) {
  ++counts.books;
  auto book = releaseqa::ParseBook(text);
  if (book) return;
  ++counts.refused;
  // The rules are worked out from the text again, a cost that only refused books pay.
  tell(sink, subject, reasonOf(book.error()), releaseqa::explainBook(text));
}

Result<void> checkFile(const std::string& path, const CheckSink& sink, BookCounts& counts) {
  // One byte over the limit, so that an oversized book is refused by size
  // rather than read short; it was read only that far, so its sentence
  // gives no byte count.
  LV_ASSIGN_OR_RETURN(const std::string text, platform::readFileCapped(path, releaseqa::MaxBookBytes + 1));
  if (text.size() > releaseqa::MaxBookBytes) {
    ++counts.books;
    ++counts.refused;
    tell(sink, path, std::string(kBookSize), {oversized()});
    return {};
  }
  checkOne(text, path, sink, counts);
  return {};
}

Result<void> checkLibrary(const std::string& path, const CheckSink& sink, BookCounts& counts) {
  LV_ASSIGN_OR_RETURN(auto source, LineSource::open(path, releaseqa::MaxBookBytes));
  BookReaderOptions options;
  // hardware_concurrency may answer 0 when the count is unknown, which the clamp raises to 2; 16
  // cores give 8.
  options.readers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  BookReader books(std::move(source), options);
  for (;;) {
    // A source failure arrives after the lines before it, so their refusals are already told, but
    // the error replaces the counts.
    LV_ASSIGN_OR_RETURN(const BookLine* line, books.next());
    if (line == nullptr) return {};
    const std::string subject = path + ":" + std::to_string(line->number);
    // An oversized line comes with empty text, so explainBook would have nothing to judge; the
    // size sentence stands in for the rules.
    if (line->oversized) {
      ++counts.books;
      ++counts.refused;
      tell(sink, subject, std::string(kBookSize), {oversized()});
    } else if (line->fault) {
      ++counts.books;
      ++counts.refused;
      // `line->text` is valid only until the next call of `next`, so the rules are taken here.
      tell(sink, subject, reasonOf(*line->fault), releaseqa::explainBook(line->text));
    } else {
      ++counts.books;
    }
  }
}

Result<void> checkPath(const std::string& path, const CheckSink& sink, BookCounts& counts) {
  return isLibrary(path) ? checkLibrary(path, sink, counts) : checkFile(path, sink, counts);
}

}  // namespace

std::string accountOf(const BookRefusal& refusal) {
  std::string out = refusal.subject + ": refused: " + refusal.reason + "\n";
  for (const auto& r : refusal.rules) out += "  " + r + "\n";
  return out;
}

Result<BookCounts> checkBookFile(const std::string& path, const CheckSink& sink) {
  BookCounts counts;
  LV_TRY(checkFile(path, sink, counts));
  return counts;
}

Result<BookCounts> checkBooks(const std::string& path, const CheckSink& sink) {
  BookCounts counts;
  std::error_code ec;
  // An error here, such as a missing path, also answers false; opening the path as a file then
  // reports it.
  if (!fs::is_directory(path, ec)) {
    LV_TRY(checkPath(path, sink, counts));
    return counts;
  }
  std::vector<std::string> names;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Kept apart from `ec`: an entry whose type cannot be read is skipped, without ending the
    // listing.
    std::error_code typeError;
    if (name.starts_with('.') || !isBookFile(name) || !it->is_regular_file(typeError)) continue;
    names.push_back(name);
  }
  if (ec) return platform::fail(platform::Error(path + ": " + ec.message()));
  if (names.empty()) return platform::fail(platform::Error(path + " " + std::string(kNoBooks)));
  // Directory order is unspecified; sorting makes the order of refusals repeatable. It compares
  // characters, so "b10.json" comes before "b2.json".
  std::ranges::sort(names);
  const std::string folder = path.ends_with('/') ? path : path + "/";
  for (const auto& name : names) LV_TRY(checkPath(folder + name, sink, counts));
  return counts;
}

}  // namespace lumivane::plan
