#pragma once
// Checking books before they are packed: one book file, a library (JSON
// Lines, plain or zstd), or a folder of either. The strict reading decides
// each book; a refused one is told with every rule it breaks
// (releaseqa::explainBook), so that a studio fixes them all at once.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace lumivane::plan {

using platform::Result;

struct BookCounts {
  std::uint64_t books = 0;
  std::uint64_t refused = 0;
};

// Given each line of the account, without its line feed: for a refused book
// "SUBJECT: refused: REASON" (the strict reading's reason) and then one line
// "  SENTENCE" per rule broken, SUBJECT being the file's path, with
// ":LINE" for a book of a library. Nothing is said of an accepted book.
using CheckSink = std::function<void(std::string_view)>;

// A folder's books are its files named *.json (one book each), *.jsonl or
// *.jsonl.zst (libraries), in name order; other files, hidden ones and
// subfolders are left alone. A file given by name is a library when its
// name ends in .jsonl or .jsonl.zst, otherwise one book. Fails when an
// input cannot be read (after telling the books read before), or a folder
// holds no book file.
Result<BookCounts> checkBooks(const std::string& path, const CheckSink& sink);

}  // namespace lumivane::plan
