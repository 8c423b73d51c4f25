#pragma once
// Full, strict reading of a book: its shape, its identifier and payout, and
// the summaries of its events.
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

inline constexpr std::size_t MaxBookBytes = 4194304;

// A validation error (and no book) on any failure.
Result<library::Book> ParseBook(std::string_view data);

struct InspectedEvents {
  std::string_view raw;          // the raw events array, a view into book.raw
  std::vector<Event> summaries;  // one per event, in order
};
Result<InspectedEvents> inspectEvents(const library::Book& book);

// What ParseBook establishes about a text, read in place: capture and the
// release planner use it to read a book's bytes without copying them again.
struct BookReading {
  std::uint64_t id = 0;
  std::int64_t payoutX100 = 0;
  InspectedEvents events;  // summaries only when asked for
};

// Types gives each event's index and type with an empty digest: all a
// library scan needs, at a fraction of the cost of digesting every event.
enum class EventSummaries { Skip, Types, Collect };

// ParseBook's steps over `data` without the copy into a Book; with
// EventSummaries::Collect the events are summarised (and digested) as well.
Result<BookReading> readBook(std::string_view data, EventSummaries summaries);

namespace detail {

// The same reading without the one-pass shortcut for ordinary books: every
// step, in the order that decides which reason a refusal gives. readBook
// must agree with it on every text.
Result<BookReading> readBookFully(std::string_view data, EventSummaries summaries);

}  // namespace detail

}  // namespace releaseqa
