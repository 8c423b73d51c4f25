#pragma once
// One pass over a book in the form books nearly always take: member names
// without escapes, an event type without escapes, objects of at most a few
// dozen members. The full reading walks a text four times (UTF-8, strict
// structure, top-level members, each event's members); a library of millions
// of books cannot afford that.
//
// It vouches only for a text it has read to the end and found to be a book
// the full reading accepts, and then gives exactly what the full reading
// would. Anything else, every refusal included, gives nothing: the full
// reading then decides, with its reasons.
#include <optional>
#include <string_view>

#include "releaseqa/book_reading.hpp"

namespace releaseqa::detail {

std::optional<BookReading> quickReadBook(std::string_view data, EventSummaries summaries);

}  // namespace releaseqa::detail
