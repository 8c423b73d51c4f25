#pragma once
// Full, strict reading of a book: its shape, its identifier and payout, and
// the summaries of its events.
#include <string_view>
#include <vector>

#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

inline constexpr std::size_t MaxBookBytes = 4194304;

// A validation error (and no book) on any failure.
Result<library::Book> ParseBook(std::string_view data);

struct InspectedEvents {
  std::string_view raw;         // the raw events array, a view into book.raw
  std::vector<Event> summaries;  // one per event, in order
};
Result<InspectedEvents> inspectEvents(const library::Book& book);

}  // namespace releaseqa
