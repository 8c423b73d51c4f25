// A saved round from untrusted bytes: ParseBook, then the summaries of its
// events. What ParseBook accepts must be strict JSON, and the event walk of
// an accepted book must succeed and agree with the scanner and itself. The
// book reading with its one-pass shortcut must give what the reading
// without it gives, refusals included, however the events are summarised.
#include <algorithm>
#include <string>

#include "fuzz_check.hpp"
#include "library/book.hpp"
#include "releaseqa/book_reading.hpp"

namespace {

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool hex64(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool sameReading(const releaseqa::BookReading& a, const releaseqa::BookReading& b) {
  return a.id == b.id && a.payoutX100 == b.payoutX100 && a.events.raw.data() == b.events.raw.data() &&
         a.events.raw.size() == b.events.raw.size() && a.events.summaries == b.events.summaries;
}

void readingsAgree(std::string_view in) {
  using releaseqa::EventSummaries;
  for (const auto mode : {EventSummaries::Skip, EventSummaries::Types, EventSummaries::Collect}) {
    auto quick = releaseqa::readBook(in, mode);
    auto full = releaseqa::detail::readBookFully(in, mode);
    FUZZ_CHECK(quick.has_value() == full.has_value(), "the shortcut and the full reading disagree on acceptance");
    if (quick) {
      FUZZ_CHECK(sameReading(*quick, *full), "the shortcut and the full reading give different books");
    } else {
      FUZZ_CHECK(quick.error().text() == full.error().text(), "the shortcut and the full reading give other reasons");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytes(data, size);
  readingsAgree(in);
  auto book = releaseqa::ParseBook(in);
  if (!book) {
    FUZZ_CHECK(book.error().is(releaseqa::ErrInvalid), "ParseBook failed without the validation sentinel");
    return 0;
  }
  FUZZ_CHECK(releaseqa::uniqueJSON(in).has_value(), "ParseBook accepted a text uniqueJSON refuses");
  FUZZ_CHECK(book->raw == in, "book text differs from its input");
  FUZZ_CHECK(book->payoutX100 >= 0, "negative payout");

  auto events = releaseqa::inspectEvents(*book);
  FUZZ_CHECK(events.has_value(), "inspectEvents refused a book ParseBook accepted");
  FUZZ_CHECK(within(events->raw, book->raw), "events view outside the book");
  auto scanned = library::Events(*book);
  FUZZ_CHECK(scanned && *scanned == events->raw, "scanner and event walk disagree on the events member");

  const auto& s = events->summaries;
  FUZZ_CHECK(!s.empty() && s.size() <= releaseqa::MaxEvents, "event count out of bounds");
  for (std::size_t i = 0; i < s.size(); ++i) {
    FUZZ_CHECK(s[i].index == static_cast<std::int64_t>(i), "summary index out of order");
    FUZZ_CHECK(hex64(s[i].sha256), "summary digest is not 64 hex digits");
  }
  FUZZ_CHECK(s.back().type == "finalWin", "last event is not finalWin");
  return 0;
}
