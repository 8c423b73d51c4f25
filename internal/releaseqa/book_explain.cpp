/*
 * Turns a book's JSON text into a list of sentences about the rules it breaks. explainBook stops
 * with one sentence when the size, the JSON structure or the outermost value is wrong, since the
 * later steps rely on well-formed text. Otherwise it gathers the top-level members first and then
 * checks them through an Explainer, which appends to the same list. The payout is handed down to
 * each event for comparison with the finalWin amount. A value that failed its own check travels on
 * as nothing, so comparisons that need it are skipped.
 */
#include "releaseqa/book_explain.hpp"

#include <algorithm>
#include <optional>

#include "library/book.hpp"
#include "platform/ascii.hpp"
#include "platform/json_strict.hpp"
#include "platform/json_tokenizer.hpp"
#include "platform/utf8.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/rule_explain.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa {
namespace {

constexpr std::string_view kFinalWin = "finalWin";
constexpr std::string_view kIntegerRule =
    " is not an unsigned integer in canonical decimal text (digits only: no sign, fraction, exponent, quotes or "
    "leading zero; at most 9223372036854775807)";
constexpr std::size_t kShownBytes = 120;

// A raw JSON value as written, cut to a readable length at a character's
// boundary (the text is valid UTF-8 once the structural pass accepted it).
std::string shownRaw(std::string_view raw) {
  if (raw.size() <= kShownBytes) return std::string(raw);
  std::size_t cut = 0;
  while (cut < raw.size()) {
    // A length of 0 counts as 1 so that the loop moves on. With a three-byte character starting at
    // byte 119, 119 + 3 passes the limit of 120, so the cut stays at 119 and no partial character
    // is shown.
    const std::size_t n = std::max<std::size_t>(platform::utf8::sequenceLength(raw, cut), 1);
    if (cut + n > kShownBytes) break;
    cut += n;
  }
  return std::string(raw.substr(0, cut)) + "...";
}

std::string member(std::string_view path) { return "member \"" + std::string(path) + "\": "; }

// Trailing blanks have to go before a value reaches integer, which would refuse "5 " for its
// space.
std::string_view trimmed(std::string_view v) {
  while (!v.empty() && platform::isAsciiSpace(v.back())) v.remove_suffix(1);
  return v;
}

std::string trimRight(std::string_view v) { return std::string(trimmed(v)); }

// A member name after its escapes are decoded, as the strict reading
// compares it; `raw` is the view between the quotes inside the text.
std::string decodedName(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  // Widens the view by one byte on either side to take in the quotes, so raw must lie inside a
  // longer text with its quotes in place; a standalone string would be read out of bounds. Names
  // without a backslash need no decoding and have already returned.
  platform::json::Tokenizer tz(std::string_view(raw.data() - 1, raw.size() + 2));
  auto t = tz.next();
  return t && t->kind == platform::json::TokenKind::String ? std::string(t->text) : std::string(raw);
}

// The text of a raw JSON string, or nothing for any other value.
std::optional<std::string> stringText(std::string_view raw) {
  if (raw.empty() || raw.front() != '"') return std::nullopt;
  platform::json::Tokenizer tz(raw);
  auto t = tz.next();
  if (!t || t->kind != platform::json::TokenKind::String) return std::nullopt;
  return std::string(t->text);
}

// The first byte alone decides, which is enough for values from text that passed the structure
// pass: what is no other kind must then be a number.
std::string_view kindOf(std::string_view value) {
  switch (value.empty() ? ' ' : value.front()) {
    case '[': return "an array";
    case '{': return "an object";
    case '"': return "a string";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
  }
}

// Where a structural fault lies, for an editor: 1-based line and column.
std::string place(std::string_view data, std::size_t at) {
  at = std::min(at, data.size());
  const auto before = data.substr(0, at);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return "byte " + std::to_string(at) + " (line " + std::to_string(line) + ", column " +
         std::to_string(at - lineStart + 1) + ")";
}

bool sameLetters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

struct Members {
  std::optional<std::string> index, type, amount;  // raw values, trimmed
};

// Holds a reference to the list of sentences, so that list must outlive it. Sentences are added in
// the order the checks run, which decides which ones survive the cut at the end of explainBook.
class Explainer {
 public:
  explicit Explainer(std::vector<std::string>& out) : out_(out) {}

  void add(std::string sentence) { out_.push_back(std::move(sentence)); }

  // A required unsigned integer; gives its value when it keeps the rule.
  std::optional<std::uint64_t> integerMember(std::string_view path, const std::optional<std::string>& raw,
                                             std::string_view absent) {
    if (!raw) {
      add(member(path) + "absent; required: " + std::string(absent));
      return std::nullopt;
    }
    // Works on the raw text, so a quoted "5" and 1.0 both fail on a character that is no digit.
    // When nothing is returned, the sentence has already been added and callers need not report it
    // again.
    auto n = integer(*raw, false);
    if (!n) {
      add(member(path) + shownRaw(*raw) + std::string(kIntegerRule));
      return std::nullopt;
    }
    return *n;
  }

  void event(std::string_view text, std::size_t i, std::size_t count, std::optional<std::uint64_t> payout) {
    const std::string at = "events[" + std::to_string(i) + "]";
    if (text.front() != '{') {
      add(member(at) + shownRaw(text) + " is " + std::string(kindOf(text)) + ", not an event object");
      return;
    }
    auto scanner = library::MemberScanner::open(text);
    if (!scanner) return;  // cannot happen after the structural pass
    Members m;
    for (;;) {
      auto next = scanner->next();
      if (!next || !*next) break;
      const std::string name = decodedName((*next)->name);
      if (name == "index") m.index = trimRight((*next)->value);
      if (name == "type") m.type = trimRight((*next)->value);
      if (name == "amount") m.amount = trimRight((*next)->value);
    }
    const bool last = i + 1 == count;
    // An absent or malformed index draws its sentence inside integerMember and skips the
    // comparison; a well-formed 3 on the event at position 2 draws the mismatch sentence instead.
    if (auto index = integerMember(at + ".index", m.index, "its position " + std::to_string(i)); index && *index != i) {
      add(member(at + ".index") + std::to_string(*index) + " is not its position " + std::to_string(i));
    }
    std::optional<std::string> type;
    if (!m.type) {
      add(member(at + ".type") + "absent; required: a string matching " + std::string(NamePatternText));
    } else if (type = stringText(*m.type); !type) {
      add(member(at + ".type") + shownRaw(*m.type) + " is " + std::string(kindOf(*m.type)) + ", not a string");
    } else if (!namePattern(*type)) {
      add(member(at + ".type") + shownValue(*type) + " does not match " + std::string(NamePatternText));
      // Cleared so that the finalWin rules below are skipped; otherwise a last event with such a
      // type would draw a second sentence for the same member.
      type.reset();
    }
    // The amount of a finalWin event is examined wherever the event stands, even after its
    // position was reported. For other types the amount goes unchecked.
    if (type && *type == kFinalWin) {
      if (!last) {
        add(member(at + ".type") + "\"finalWin\" on event " + std::to_string(i) + " of " + std::to_string(count) +
            " (0 to " + std::to_string(count - 1) + "): only the last event may be \"finalWin\"");
      }
      const std::string payoutText = payout ? "payoutMultiplier, " + std::to_string(*payout) : "payoutMultiplier";
      auto amount =
          integerMember(at + ".amount", m.amount, "on the \"finalWin\" event, the round's payout (" + payoutText + ")");
      if (amount && payout && *amount != *payout) {
        add(member(at + ".amount") + std::to_string(*amount) + " differs from payoutMultiplier " +
            std::to_string(*payout));
      }
    } else if (type && last) {
      add(member(at + ".type") + shownValue(*type) + ": the last event must be \"finalWin\"");
    }
  }

  // The events array as the byte scanner walks it, element by element.
  void events(std::string_view raw, std::optional<std::uint64_t> payout) {
    // The element views collected below point into this copy, so it has to stay alive until the
    // last call of event.
    const std::string value = trimRight(raw);
    if (value.empty() || value.front() != '[') {
      add(member("events") + shownRaw(value) + " is " + std::string(kindOf(value)) + ", not an array of 1 to " +
          std::to_string(MaxEvents) + " events");
      return;
    }
    std::vector<std::string_view> elements;
    for (std::size_t i = 1;;) {
      i = library::skipSpace(value, i);
      if (i >= value.size() || value[i] == ']') break;
      if (value[i] == ',') {
        ++i;
        continue;
      }
      auto end = library::scanValue(value, i);
      if (!end) return;  // cannot happen after the structural pass
      elements.push_back(trimmed(std::string_view(value).substr(i, *end - i)));
      i = *end;
    }
    if (elements.empty()) {
      add(member("events") + "[] is empty; a round has 1 to " + std::to_string(MaxEvents) + " events");
      return;
    }
    // Too many events add one sentence but do not stop the walk; the elements are still examined
    // one by one.
    if (elements.size() > MaxEvents) {
      add(member("events") + std::to_string(elements.size()) + " events, more than " + std::to_string(MaxEvents));
    }
    for (std::size_t i = 0; i < elements.size(); ++i) event(elements[i], i, elements.size(), payout);
  }

 private:
  std::vector<std::string>& out_;
};

}  // namespace

std::vector<std::string> explainBook(std::string_view data) {
  std::vector<std::string> out;
  if (data.empty()) return {"book: empty; a book is 1 to " + std::to_string(MaxBookBytes) + " bytes of JSON"};
  if (data.size() > MaxBookBytes) {
    return {"book: " + std::to_string(data.size()) + " bytes, more than " + std::to_string(MaxBookBytes)};
  }
  std::size_t at = 0;
  if (const auto fault = platform::json::checkStructure(data, at); fault != platform::json::StructureFault::None) {
    return {"book: " + place(data, at) + ": " + std::string(structureReason(fault))};
  }
  auto scanner = library::MemberScanner::open(data);
  if (!scanner) {
    const std::size_t start = library::skipSpace(data, 0);
    return {"book: the text is " + std::string(kindOf(data.substr(start))) + ", not a JSON object"};
  }
  std::optional<std::string> id, payout;
  std::optional<std::string_view> events;
  std::vector<std::string> otherNames;  // decoded, for the hints below
  for (;;) {
    auto next = scanner->next();
    if (!next || !*next) break;
    const std::string name = decodedName((*next)->name);
    // `events` as the scanner finds it, by its name as written: the member
    // that the game is served.
    if (!events && (*next)->name == "events") {
      // An escaped spelling of this name falls through to otherNames, which is what lets hint tell
      // the reader to write it plainly.
      events = (*next)->value;
    } else if (name == "id") {
      id = trimRight((*next)->value);
    } else if (name == "payoutMultiplier") {
      payout = trimRight((*next)->value);
    } else {
      otherNames.push_back(name);
    }
  }
  Explainer e(out);
  // A member that is almost the one required is most likely meant as it.
  const auto hint = [&](std::string_view wanted) -> std::string {
    // An exact match can arise here for events but not for an absent id or payoutMultiplier, since
    // those two are taken by decoded name. A member "Events" gets the second hint.
    for (const auto& n : otherNames) {
      if (n == wanted)
        return " (a member written \"" + std::string(wanted) + "\" with escapes is not seen: write it plainly)";
      if (sameLetters(n, wanted)) {
        return " (member names match exactly: \"" + n + "\" is not \"" + std::string(wanted) + "\")";
      }
    }
    return {};
  };
  // The checks wait until the loop is over, because events may come before payoutMultiplier and
  // the hints need the complete list of other names.
  e.integerMember("id", id, "the book's identifier, an unsigned integer" + hint("id"));
  const auto payoutX100 =
      e.integerMember("payoutMultiplier", payout,
                      "the round's payout in hundredths of the stake, an unsigned integer" + hint("payoutMultiplier"));
  if (!events) {
    e.add(member("events") + "absent; required: an array of 1 to " + std::to_string(MaxEvents) + " events" +
          hint("events"));
  } else {
    e.events(*events, payoutX100);
  }
  if (out.size() > MaxBookProblems) {
    // Counted before the list is shortened: three sentences over the limit end the list with "...
    // and 3 more", so it holds at most MaxBookProblems + 1 entries.
    const std::size_t more = out.size() - MaxBookProblems;
    out.resize(MaxBookProblems);
    out.push_back("... and " + std::to_string(more) + " more");
  }
  return out;
}

}  // namespace releaseqa
