#include "releaseqa/quick_book_reading.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/json_strict.hpp"
#include "platform/utf8.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/records.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa::detail {

namespace {

// More members than this in one object and the full reading decides: the
// duplicate check here is a linear scan.
constexpr std::size_t kMaxMembers = 64;

constexpr std::string_view kFinalWin = "finalWin";

// What a byte inside a string asks for.
enum StringByte : unsigned char { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<unsigned char, 256> kStringBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kControl;
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  return t;
}();

// The raw text of an event member the rules look at.
struct EventMembers {
  std::string_view index, type, amount;
};

class Reader {
 public:
  Reader(std::string_view data, EventSummaries summaries, std::vector<std::string_view>& names)
      : data_(data), at_(0), summaries_(summaries), names_(names) {
    names_.clear();
  }

  std::optional<BookReading> book() {
    space();
    if (!peek('{')) return std::nullopt;
    ++at_;
    std::string_view id, payout, events;
    bool sawEvents = false;
    space();
    if (peek('}')) return std::nullopt;  // no events
    const bool read = members([&](std::string_view name) {
      const std::size_t start = at_;
      if (name == "events") {
        if (!peek('[') || !eventArray()) return false;
        events = data_.substr(start, at_ - start);
        sawEvents = true;
        return true;
      }
      if (!value(1)) return false;
      if (name == "id") id = data_.substr(start, at_ - start);
      if (name == "payoutMultiplier") payout = data_.substr(start, at_ - start);
      return true;
    });
    if (!read) return std::nullopt;
    space();
    if (at_ != data_.size() || !sawEvents) return std::nullopt;

    auto bookId = integer(id, false);
    auto payoutX100 = integer(payout, false);
    if (!bookId || !payoutX100) return std::nullopt;
    // The last event must be the final win and pay the book's payout; its
    // amount waited for the payout, which may come after the events.
    auto amount = integer(lastAmount_, false);
    if (!amount || *amount != *payoutX100) return std::nullopt;
    BookReading reading{*bookId, static_cast<std::int64_t>(*payoutX100), {}};
    reading.events.raw = events;
    reading.events.summaries = std::move(summaries_out_);
    return reading;
  }

 private:
  bool peek(char c) const { return at_ < data_.size() && data_[at_] == c; }

  void space() {
    while (at_ < data_.size() && platform::isAsciiSpace(data_[at_])) ++at_;
  }

  // At an opening quote: steps past the string, its bytes checked as the
  // strict tokenizer checks them. `escaped` tells whether it holds an escape.
  bool string(bool& escaped) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
    std::size_t i = at_ + 1;
    const std::size_t n = data_.size();
    for (;;) {
      while (i < n && kStringBytes[bytes[i]] == kPlain) ++i;
      if (i >= n) return false;
      switch (kStringBytes[bytes[i]]) {
        case kQuote: at_ = i + 1; return true;
        case kControl: return false;
        case kHigh: {
          const std::size_t len = platform::utf8::sequenceLength(data_, i);
          if (len == 0) return false;
          i += len;
          break;
        }
        default: {  // a backslash
          escaped = true;
          if (i + 1 >= n) return false;
          const char e = data_[i + 1];
          if (e == 'u') {
            if (i + 6 > n) return false;
            for (std::size_t k = 2; k < 6; ++k) {
              if (platform::hexDigitValue(data_[i + k]) < 0) return false;
            }
            i += 6;
          } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            i += 2;
          } else {
            return false;
          }
        }
      }
    }
  }

  bool digits() {
    if (at_ >= data_.size() || !platform::isAsciiDigit(data_[at_])) return false;
    while (at_ < data_.size() && platform::isAsciiDigit(data_[at_])) ++at_;
    return true;
  }

  bool number() {
    if (peek('-')) ++at_;
    if (peek('0')) {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++at_;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (data_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A member name and the colon after it, the name unique among those of
  // its object, which begin at names_[first]. Leaves the reader at the value.
  bool memberName(std::size_t first, std::string_view& name) {
    if (!peek('"')) return false;
    const std::size_t start = at_ + 1;
    bool escaped = false;
    if (!string(escaped) || escaped) return false;
    name = data_.substr(start, at_ - 1 - start);
    if (names_.size() - first >= kMaxMembers) return false;
    for (std::size_t k = first; k < names_.size(); ++k) {
      if (names_[k] == name) return false;
    }
    names_.push_back(name);
    space();
    if (!peek(':')) return false;
    ++at_;
    space();
    return true;
  }

  // Any value; `depth` counts the containers around it, as the strict
  // check counts them.
  bool value(int depth) {
    if (depth > platform::json::kMaxDepth || at_ >= data_.size()) return false;
    switch (data_[at_]) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool object(int depth) {
    ++at_;
    space();
    if (peek('}')) {
      ++at_;
      return true;
    }
    return members([&](std::string_view) { return value(depth + 1); });
  }

  // The members of an object that has at least one, its brace behind the
  // reader: each name is checked, then `readValue(name)` reads its value.
  // Leaves the reader past the closing brace, the object's names dropped.
  template <class ReadValue>
  bool members(ReadValue&& readValue) {
    const std::size_t first = names_.size();
    for (;;) {
      std::string_view name;
      if (!memberName(first, name) || !readValue(name)) return false;
      space();
      if (peek('}')) break;
      if (!peek(',')) return false;
      ++at_;
      space();
    }
    ++at_;
    names_.resize(first);
    return true;
  }

  bool array(int depth) {
    ++at_;
    space();
    if (peek(']')) {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      space();
      if (peek(']')) break;
      if (!peek(',')) return false;
      ++at_;
      space();
    }
    ++at_;
    return true;
  }

  // The events array, a member of the book (depth 1): at least one event,
  // at most MaxEvents, each an object whose index is its position and whose
  // type is a name; only the last is the final win.
  bool eventArray() {
    ++at_;
    space();
    std::size_t position = 0;
    for (;;) {
      if (position == MaxEvents || !peek('{')) return false;
      const std::size_t begin = at_;
      EventMembers m;
      if (!event(m)) return false;
      const std::size_t end = at_;
      space();
      const bool last = peek(']');
      if (!last && !peek(',')) return false;
      auto index = integer(m.index, false);
      if (!index || *index != position) return false;
      // A type with an escape needs decoding: the full reading does that.
      if (m.type.size() < 2 || m.type.front() != '"' || m.type.find('\\') != std::string_view::npos) return false;
      const std::string_view type = m.type.substr(1, m.type.size() - 2);
      if (!namePattern(type)) return false;
      if (last != (type == kFinalWin)) return false;
      if (last) lastAmount_ = m.amount;
      if (summaries_ != EventSummaries::Skip) {
        summaries_out_.push_back(
            Event{static_cast<std::int64_t>(position), std::string(type),
                  summaries_ == EventSummaries::Collect ? digest(data_.substr(begin, end - begin)) : std::string()});
      }
      ++position;
      ++at_;
      if (last) return true;
      space();
    }
  }

  // One event object (depth 2), its members' raw values kept for the rules.
  bool event(EventMembers& m) {
    ++at_;
    space();
    if (peek('}')) return false;  // no index
    return members([&](std::string_view name) {
      const std::size_t start = at_;
      if (!value(3)) return false;
      const std::string_view raw = data_.substr(start, at_ - start);
      if (name == "index") {
        m.index = raw;
      } else if (name == "type") {
        m.type = raw;
      } else if (name == "amount") {
        m.amount = raw;
      }
      return true;
    });
  }

  std::string_view data_;
  std::size_t at_;
  EventSummaries summaries_;
  std::vector<std::string_view>& names_;
  std::vector<Event> summaries_out_;
  std::string_view lastAmount_;
};

}  // namespace

std::optional<BookReading> quickReadBook(std::string_view data, EventSummaries summaries) {
  if (data.empty() || data.size() > MaxBookBytes) return std::nullopt;
  // The member names of the objects open, reused from book to book.
  thread_local std::vector<std::string_view> names;
  return Reader(data, summaries, names).book();
}

}  // namespace releaseqa::detail
