#pragma once
// Checking books before they are packed: one book file, a library (JSON
// Lines, plain or zstd), or a folder of either. The strict reading decides
// each book; a refused one is told with every rule it breaks
// (releaseqa::explainBook), so that a studio fixes them all at once.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::plan {

using platform::Result;

struct BookCounts {
  std::uint64_t books = 0;
  std::uint64_t refused = 0;
};

// A refused book: SUBJECT is the file's path, with ":LINE" for a book of a
// library; the strict reading's reason; every rule broken, one sentence
// each (releaseqa::explainBook). Nothing is told of an accepted book.
struct BookRefusal {
  std::string subject;
  std::string reason;
  std::vector<std::string> rules;
};
using CheckSink = std::function<void(const BookRefusal&)>;

// The refusal for people: "SUBJECT: refused: REASON", then one line
// "  SENTENCE" per rule broken, each line ending in a line feed.
std::string accountOf(const BookRefusal& refusal);

// A folder's books are its files named *.json (one book each), *.jsonl or
// *.jsonl.zst (libraries), in name order; other files, hidden ones and
// subfolders are left alone. A file given by name is a library when its
// name ends in .jsonl or .jsonl.zst, otherwise one book. Fails when an
// input cannot be read (after telling the books read before), or a folder
// holds no book file.
Result<BookCounts> checkBooks(const std::string& path, const CheckSink& sink);

// One book file, whatever its name: as --book gives it to the work-order builder.
Result<BookCounts> checkBookFile(const std::string& path, const CheckSink& sink);

}  // namespace lumivane::plan
