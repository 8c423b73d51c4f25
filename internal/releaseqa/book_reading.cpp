#include "releaseqa/book_reading.hpp"

#include <optional>
#include <string>

#include "platform/json_strict.hpp"
#include "platform/json_tokenizer.hpp"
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The scanner gives a scalar together with the whitespace after it; a raw
// member value is the value alone.
std::string_view trimRight(std::string_view v) {
  while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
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

// Checks one event at position i; appends its summary when `out` is given.
Result<void> inspectEvent(std::string_view element, std::size_t i, bool last, std::int64_t payoutX100,
                          std::vector<Event>* out) {
  if (element.empty() || element.front() != '{') return platform::fail(invalid(kEventObject));
  auto members = library::MemberScanner::open(element);
  if (!members) return platform::fail(scannerFailure());
  EventMembers m;
  for (;;) {
    auto next = members->next();
    if (!next) return platform::fail(scannerFailure());
    if (!*next) break;
    const std::string_view name = (*next)->name;
    const std::string_view value = trimRight((*next)->value);
    // Names are unique after the strict pass, so each slot is filled at most once.
    if (nameIs(name, "index")) {
      m.index = value;
    } else if (nameIs(name, "type")) {
      m.type = value;
    } else if (nameIs(name, "amount")) {
      m.amount = value;
    }
  }
  auto index = integer(m.index.value_or(std::string_view()), false);
  if (!index || *index != i) return platform::fail(invalid(kIndexOrType));
  std::optional<std::string> type;
  if (m.type) type = stringValue(*m.type);
  if (!type || !namePattern(*type)) return platform::fail(invalid(kIndexOrType));
  if (*type == kFinalWin) {
    auto amount = integer(m.amount.value_or(std::string_view()), false);
    if (!amount || !last || static_cast<std::int64_t>(*amount) != payoutX100) {
      return platform::fail(invalid(kTerminalPayout));
    }
  } else if (last) {
    return platform::fail(invalid(kLastFinalWin));
  }
  if (out) out->push_back(Event{static_cast<std::int64_t>(i), std::move(*type), digest(element)});
  return {};
}

// Splits the events array into its elements and checks each in order. The
// count limit outranks any fault of an element, so the walk keeps counting
// after the first fault and reports that fault only when the count is good.
Result<std::vector<Event>> inspectArray(std::string_view raw, std::int64_t payoutX100, bool collect) {
  raw = trimRight(raw);
  if (raw.empty() || raw.front() != '[') return platform::fail(invalid(kEventArray));
  std::vector<Event> summaries;
  std::vector<Event>* out = collect ? &summaries : nullptr;
  std::optional<Error> firstFault;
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
    auto end = library::scanValue(raw, i);
    if (!end) return platform::fail(scannerFailure());
    const std::string_view element = trimRight(raw.substr(i, *end - i));
    if (++count > MaxEvents) return platform::fail(invalid(kEventArray));
    if (!firstFault) {
      // After an element comes a comma or the closing bracket.
      const std::size_t after = library::skipSpace(raw, *end);
      const bool last = after < raw.size() && raw[after] == ']';
      if (auto r = inspectEvent(element, count - 1, last, payoutX100, out); !r) {
        firstFault = r.error();
        summaries.clear();
        out = nullptr;
      }
    }
    i = *end;
  }
  if (count == 0) return platform::fail(invalid(kEventArray));
  if (firstFault) return platform::fail(*firstFault);
  return summaries;
}

}  // namespace

namespace detail {

Result<BookReading> readBook(std::string_view data, Summaries summaries) {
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
  auto list = inspectArray(*events, reading.payoutX100, summaries == Summaries::Collect);
  if (!list) return platform::fail(list.error());
  reading.events.raw = *events;
  reading.events.summaries = std::move(*list);
  return reading;
}

}  // namespace detail

Result<library::Book> ParseBook(std::string_view data) {
  auto reading = detail::readBook(data, detail::Summaries::Skip);
  if (!reading) return platform::fail(reading.error());
  return library::Book{reading->id, reading->payoutX100, std::string(data)};
}

Result<InspectedEvents> inspectEvents(const library::Book& book) {
  auto raw = library::Events(book);
  if (!raw) return platform::fail(invalid(kEventsUnavailable));
  // A Book can be made by hand; its array is checked as JSON here, since the
  // element walk relies on well-formed text (ParseBook checked the whole text).
  if (platform::json::checkStructure(*raw) != platform::json::StructureFault::None) {
    return platform::fail(invalid(kEventArray));
  }
  auto list = inspectArray(*raw, book.payoutX100, true);
  if (!list) return platform::fail(list.error());
  return InspectedEvents{*raw, std::move(*list)};
}

}  // namespace releaseqa
