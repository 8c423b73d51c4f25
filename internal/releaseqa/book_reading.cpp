#include "releaseqa/book_reading.hpp"

#include <optional>
#include <string>

#include "platform/ascii.hpp"
#include "platform/json_strict.hpp"
#include "platform/json_tokenizer.hpp"
#include "releaseqa/quick_book_reading.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa {

namespace {

constexpr std::string_view kBookSize = "book size";
constexpr std::string_view kBookObject = "book object required";
constexpr std::string_view kBookID = "book ID";
constexpr std::string_view kBookPayout = "book payout";
constexpr std::string_view kEventsUnavailable = "book events unavailable";
constexpr std::string_view kEventArray = "bounded nonempty event array required";
constexpr std::string_view kEventObject = "event object required";
constexpr std::string_view kIndexOrType = "event index or type";
constexpr std::string_view kTerminalPayout = "terminal finalWin differs from payout";
constexpr std::string_view kLastFinalWin = "last event must be finalWin";

constexpr std::string_view kFinalWin = "finalWin";

// The scanner gives a scalar together with the whitespace after it; a raw
// member value is the value alone.
std::string_view trimRight(std::string_view v) {
  while (!v.empty() && platform::isAsciiSpace(v.back())) v.remove_suffix(1);
  return v;
}

// A member name compares after its escapes are decoded. Names without a
// backslash are their own decoding; the rest are decoded by the tokenizer
// from the quoted bytes, which surround the view in the text.
bool nameIs(std::string_view raw, std::string_view key) {
  if (raw.find('\\') == std::string_view::npos) return raw == key;
  std::string_view quotedName(raw.data() - 1, raw.size() + 2);
  platform::json::Tokenizer tz(quotedName);
  auto t = tz.next();
  return t && t->kind == platform::json::TokenKind::String && t->text == key;
}

// The text of a raw JSON string value; `null` reads as the empty text.
std::optional<std::string> stringValue(std::string_view raw) {
  if (raw == "null") return std::string();
  if (raw.empty() || raw.front() != '"') return std::nullopt;
  platform::json::Tokenizer tz(raw);
  auto t = tz.next();
  if (!t || t->kind != platform::json::TokenKind::String) return std::nullopt;
  return std::string(t->text);
}

Error scannerFailure() { return invalid(kEventsUnavailable); }

// The members of one event that the rules look at.
struct EventMembers {
  std::optional<std::string_view> index;
  std::optional<std::string_view> type;
  std::optional<std::string_view> amount;
};

// Walks the element that begins at raw[begin] once: its members, its end,
// and the rules for the event at `position`. Gives the element's end offset,
// or a failure of the scanner; a rule that the event breaks goes to `fault`.
// The summary is appended to `out` when one is given, its digest only when
// `digested`.
Result<std::size_t> inspectEvent(std::string_view raw, std::size_t begin, std::size_t position, std::int64_t payoutX100,
                                 std::vector<Event>* out, bool digested, std::optional<Error>& fault) {
  if (raw[begin] != '{') {
    fault = invalid(kEventObject);
    return library::scanValue(raw, begin);
  }
  LV_ASSIGN_OR_RETURN(auto members, library::MemberScanner::open(raw.substr(begin)));
  EventMembers m;
  for (;;) {
    LV_ASSIGN_OR_RETURN(const auto next, members.next());
    if (!next) break;
    const std::string_view name = next->name;
    const std::string_view value = trimRight(next->value);
    // Names are unique after the strict pass, so each slot is filled at most once.
    if (nameIs(name, "index")) {
      m.index = value;
    } else if (nameIs(name, "type")) {
      m.type = value;
    } else if (nameIs(name, "amount")) {
      m.amount = value;
    }
  }
  const std::size_t end = begin + members.offset();
  // After an element comes a comma or the closing bracket.
  const std::size_t after = library::skipSpace(raw, end);
  const bool last = after < raw.size() && raw[after] == ']';

  auto index = integer(m.index.value_or(std::string_view()), false);
  std::optional<std::string> type;
  if (m.type) type = stringValue(*m.type);
  if (!index || *index != position || !type || !namePattern(*type)) {
    fault = invalid(kIndexOrType);
    return end;
  }
  if (*type == kFinalWin) {
    auto amount = integer(m.amount.value_or(std::string_view()), false);
    if (!amount || !last || static_cast<std::int64_t>(*amount) != payoutX100) {
      fault = invalid(kTerminalPayout);
      return end;
    }
  } else if (last) {
    fault = invalid(kLastFinalWin);
    return end;
  }
  if (out) {
    out->push_back(Event{static_cast<std::int64_t>(position), std::move(*type),
                         digested ? digest(raw.substr(begin, end - begin)) : std::string()});
  }
  return end;
}

// Walks the events array once, element by element. The count limit outranks
// any fault of an element, so after the first fault the walk only counts,
// and reports that fault when the count is good.
Result<std::vector<Event>> inspectArray(std::string_view raw, std::int64_t payoutX100, EventSummaries mode) {
  const bool collect = mode != EventSummaries::Skip;
  raw = trimRight(raw);
  if (raw.empty() || raw.front() != '[') return platform::fail(invalid(kEventArray));
  std::vector<Event> summaries;
  if (collect) summaries.reserve(64);
  std::optional<Error> fault;
  std::size_t count = 0;
  std::size_t i = 1;
  for (;;) {
    i = library::skipSpace(raw, i);
    if (i >= raw.size()) return platform::fail(scannerFailure());
    if (raw[i] == ']') break;
    if (raw[i] == ',') {
      ++i;
      continue;
    }
    if (++count > MaxEvents) return platform::fail(invalid(kEventArray));
    auto end = fault ? library::scanValue(raw, i)
                     : inspectEvent(raw, i, count - 1, payoutX100, collect ? &summaries : nullptr,
                                    mode == EventSummaries::Collect, fault);
    if (!end) return platform::fail(scannerFailure());
    i = *end;
  }
  if (count == 0) return platform::fail(invalid(kEventArray));
  if (fault) return platform::fail(*fault);
  return summaries;
}

}  // namespace

Result<BookReading> readBook(std::string_view data, EventSummaries summaries) {
  if (auto quick = detail::quickReadBook(data, summaries)) return std::move(*quick);
  return detail::readBookFully(data, summaries);
}

namespace detail {

Result<BookReading> readBookFully(std::string_view data, EventSummaries summaries) {
  if (data.empty() || data.size() > MaxBookBytes) return platform::fail(invalid(kBookSize));
  LV_TRY(uniqueJSON(data));
  // The text is well-formed JSON from here on, so the scanner sees exactly
  // its top-level members.
  auto members = library::MemberScanner::open(data);
  if (!members) return platform::fail(invalid(kBookObject));
  std::string_view id;
  std::string_view payout;
  std::optional<std::string_view> events;
  for (;;) {
    auto m = members->next();
    if (!m) return platform::fail(invalid(kBookObject));
    if (!*m) break;
    const std::string_view name = (*m)->name;
    // `events` is found as the scanner finds it (name bytes taken as
    // written), the same member that Events of the book gives.
    if (!events && name == "events") events = (*m)->value;
    if (nameIs(name, "id")) {
      id = trimRight((*m)->value);
    } else if (nameIs(name, "payoutMultiplier")) {
      payout = trimRight((*m)->value);
    }
  }
  auto bookId = integer(id, false);
  if (!bookId) return platform::fail(invalid(kBookID));
  auto payoutX100 = integer(payout, false);
  if (!payoutX100) return platform::fail(invalid(kBookPayout));
  if (!events) return platform::fail(invalid(kEventsUnavailable));
  BookReading reading{*bookId, static_cast<std::int64_t>(*payoutX100), {}};
  LV_ASSIGN_OR_RETURN(auto list, inspectArray(*events, reading.payoutX100, summaries));
  reading.events.raw = *events;
  reading.events.summaries = std::move(list);
  return reading;
}

}  // namespace detail

Result<library::Book> ParseBook(std::string_view data) {
  LV_ASSIGN_OR_RETURN(const auto reading, readBook(data, EventSummaries::Skip));
  return library::Book{reading.id, reading.payoutX100, std::string(data)};
}

Result<InspectedEvents> inspectEvents(const library::Book& book) {
  auto raw = library::Events(book);
  if (!raw) return platform::fail(invalid(kEventsUnavailable));
  // A Book can be made by hand; its array is checked as JSON here, since the
  // element walk relies on well-formed text (ParseBook checked the whole text).
  if (platform::json::checkStructure(*raw) != platform::json::StructureFault::None) {
    return platform::fail(invalid(kEventArray));
  }
  LV_ASSIGN_OR_RETURN(auto list, inspectArray(*raw, book.payoutX100, EventSummaries::Collect));
  return InspectedEvents{*raw, std::move(list)};
}

}  // namespace releaseqa
