/*
 * Turns the raw bytes of a work order into one sentence naming the first rule they break, or an
 * empty string when none is broken. explainWorkRefusal runs the passes in a fixed order:
 * decodingRefusal works on the bytes, and the value checks follow on the decoded order, from the
 * schema down to the book. Each helper returns an empty string for "no fault", so the caller
 * passes on the first sentence that is not empty. Later passes lean on earlier ones: bookRefusal
 * recomputes results from a scenario whose own rules have already held.
 */
#include "lumivane/work/work_refusal.hpp"

#include <algorithm>

#include "lumivane/work/manifest.hpp"
#include "lumivane/work/types.hpp"
#include "platform/json_strict.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/rule_explain.hpp"

namespace lumivane {
namespace {

using releaseqa::shownValue;
namespace json = platform::json;

constexpr std::string_view kPathRule =
    "is not a relative path of plain segments (no empty, \".\" or \"..\" segment, no leading slash, no backslash "
    "or NUL, valid UTF-8, at most 4096 bytes)";

// "scenario.inputs.revision" from "/scenario/inputs/revision"; list elements
// as [i] after their list.
std::string memberName(std::string_view pointer) {
  // For example, "/frontend/files/3/path" becomes "frontend.files[3].path": a segment of digits is
  // written in brackets with no dot before it. An empty pointer, which stands for the whole
  // document, gives an empty name.
  std::string out;
  std::size_t i = 0;
  while (i < pointer.size()) {
    const std::size_t end = std::min(pointer.find('/', i + 1), pointer.size());
    const std::string_view segment = pointer.substr(i + 1, end - i - 1);
    const bool index = !segment.empty() && segment.find_first_not_of("0123456789") == std::string_view::npos;
    if (index) {
      out += "[" + std::string(segment) + "]";
    } else {
      if (!out.empty()) out += '.';
      // Undoes JSON Pointer escaping: "~1" stands for "/" and "~0" for "~", so "a~1b" is shown as
      // "a/b". The pair is consumed together, and a "~" at the very end of a segment is copied as
      // it is.
      for (std::size_t k = 0; k < segment.size(); ++k) {
        if (segment[k] == '~' && k + 1 < segment.size()) {
          out += segment[k + 1] == '1' ? '/' : '~';
          ++k;
        } else {
          out += segment[k];
        }
      }
    }
    i = end;
  }
  return out;
}

// The value's first token as written, for showing what was found.
std::string foundAt(std::string_view raw, std::size_t offset) {
  // The tokenizer sees the text from `offset` on, so its own offset after one token is that
  // token's length. That is why the default case can cut the token out of `raw` with it: a number
  // written 1.50 is shown as 1.50, not in some normalised form.
  json::Tokenizer tz(raw.substr(offset));
  auto t = tz.next();
  if (!t) return "something that is not JSON";
  switch (t->kind) {
    case json::TokenKind::BeginObject: return "an object";
    case json::TokenKind::BeginArray: return "an array";
    case json::TokenKind::String: return shownValue(t->text);
    default: return std::string(raw.substr(offset, tz.offset()));
  }
}

// Works from the cheapest test to the dearest: length, JSON structure, then the fit with the
// record. The order matters, because findRecordFault is reached only with text whose structure has
// been accepted, and oversized input is turned away before it is scanned.
std::string decodingRefusal(std::string_view raw) {
  if (raw.empty()) return "the work order is empty";
  if (raw.size() > MaxWorkBytes) {
    return "the work order is " + std::to_string(raw.size()) + " bytes, more than " + std::to_string(MaxWorkBytes);
  }
  std::size_t at = 0;
  // `at` is filled in by checkStructure and means something only when a fault is returned. Bad
  // UTF-8 gets its own wording, since calling it malformed JSON would send the reader looking for
  // a missing bracket.
  if (const auto f = json::checkStructure(raw, at); f != json::StructureFault::None) {
    if (f == json::StructureFault::Utf8) return "not UTF-8: invalid byte at byte " + std::to_string(at);
    return "not JSON: " + std::string(releaseqa::structureReason(f)) + " at byte " + std::to_string(at);
  }
  Work w;
  const auto fault = json::findRecordFault(raw, w);
  if (!fault) return {};
  const std::string name = memberName(fault->pointer);
  switch (fault->kind) {
    case json::RecordFault::Kind::UnknownMember: {
      // Splits the dotted name at its last dot: "scenario.inputs.foo" is reported as "foo" in
      // "scenario.inputs". A name without a dot has no parent to mention and is reported at top
      // level.
      const std::size_t cut = name.find_last_of('.');
      if (cut == std::string::npos) return "unknown member \"" + name + "\" at top level";
      return "unknown member \"" + name.substr(cut + 1) + "\" in \"" + name.substr(0, cut) + "\"";
    }
    case json::RecordFault::Kind::WrongType:
      return "member \"" + name + "\": expected " + std::string(fault->expected) + ", found " +
             foundAt(raw, fault->offset);
    case json::RecordFault::Kind::Syntax: break;
  }
  return "not JSON at byte " + std::to_string(fault->offset);
}

// Checks files in list order and stops at the first fault, so the index in the message is the
// position in the submitted list, counted from 0. The sum over the files is judged last, when each
// single size is known to be in range.
std::string manifestRefusal(const Manifest& m) {
  if (m.schema != 1) return "member \"frontend.schema\": " + std::to_string(m.schema) + " is not 1";
  if (m.files.empty()) return "member \"frontend.files\": no files";
  if (m.files.size() > MaxFrontendFiles) {
    return "member \"frontend.files\": " + std::to_string(m.files.size()) + " files, more than " +
           std::to_string(MaxFrontendFiles);
  }
  std::int64_t total = 0;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const File& f = m.files[i];
    // The opening quote is left unclosed here; each message below adds the member and the closing
    // quote, giving for instance "frontend.files[2].path".
    const std::string at = "member \"frontend.files[" + std::to_string(i) + "]";
    if (!validPath(f.path)) return at + ".path\": " + shownValue(f.path) + " " + std::string(kPathRule);
    // Strictly greater, so a repeated path is refused as well as a misplaced one: "a.js" followed
    // by "a.js" fails. The first file has no predecessor to compare with.
    if (i > 0 && !(std::string_view(f.path) > std::string_view(m.files[i - 1].path))) {
      return at + ".path\": " + shownValue(f.path) + " does not sort after " + shownValue(m.files[i - 1].path) +
             " (paths strictly ascending, bytewise)";
    }
    if (f.bytes < 0 || f.bytes > MaxFrontendFileBytes) {
      return at + ".bytes\": " + std::to_string(f.bytes) + " is outside 0 to " + std::to_string(MaxFrontendFileBytes);
    }
    if (!validHash(f.sha256)) return at + ".sha256\": " + shownValue(f.sha256) + " is not a lowercase SHA-256";
    // Added after the range check, so a negative size cannot pull the total below its limit.
    total += f.bytes;
  }
  if (total > MaxFrontendBytes) {
    return "member \"frontend.files\": " + std::to_string(total) + " bytes in all, more than " +
           std::to_string(MaxFrontendBytes);
  }
  return {};
}

// The origin serves the saved round only when it yields the scenario again.
std::string bookRefusal(const Work& w) {
  auto book = releaseqa::ParseBook(w.book.bytes);
  if (!book) return "member \"book\": " + book.error().text();
  const auto& s = w.scenario;
  // Capture derives the results afresh from the stated inputs, selection, profile and the parsed
  // book. The comparisons below hold those results against what the scenario claims, so a failure
  // here means no result could be derived, while a later one means the two disagree.
  auto captured = releaseqa::Capture(s.inputs, s.selection, s.profile, *book);
  if (!captured) return "member \"book\": does not yield the scenario: " + captured.error().text();
  if (captured->bookSha256 != s.bookSha256) {
    return "member \"scenario.bookSha256\": " + shownValue(s.bookSha256) + " is not the book's digest " +
           shownValue(captured->bookSha256);
  }
  if (captured->eventsSha256 != s.eventsSha256) {
    return "member \"scenario.eventsSha256\": " + shownValue(s.eventsSha256) +
           " is not the digest of the book's events " + shownValue(captured->eventsSha256);
  }
  if (captured->payoutX100 != s.payoutX100) {
    return "member \"scenario.payoutX100\": " + shownValue(s.payoutX100) + " is not the book's payout " +
           shownValue(captured->payoutX100);
  }
  if (captured->events != s.events) return "member \"scenario.events\": not the book's events";
  return {};
}

}  // namespace

std::string explainWorkRefusal(std::string_view raw) {
  // An empty sentence means that the bytes decode, not yet that the order is accepted; the value
  // rules still follow.
  if (auto e = decodingRefusal(raw); !e.empty()) return e;
  // The decoder accepted: read again the ordinary way for the rules on values.
  auto w = DecodeWork(raw);
  if (!w) return "refused by the strict decoder";
  if (w->schema != 1) return "member \"schema\": " + std::to_string(w->schema) + " is not 1";
  // Both limits are themselves accepted. They are tested apart so that the sentence can say which
  // one was crossed.
  if (w->timeoutMs < MinTimeoutMs) {
    return "member \"timeoutMs\": " + std::to_string(w->timeoutMs) + " is below " + std::to_string(MinTimeoutMs);
  }
  if (w->timeoutMs > MaxTimeoutMs) {
    return "member \"timeoutMs\": " + std::to_string(w->timeoutMs) + " is above " + std::to_string(MaxTimeoutMs);
  }
  if (!validPath(w->entry)) return "member \"entry\": " + shownValue(w->entry) + " " + std::string(kPathRule);
  if (auto e = releaseqa::explainScenario(w->scenario, "scenario"); !e.empty()) return e;
  if (auto e = manifestRefusal(w->frontend); !e.empty()) return e;
  // The last rule, so its empty result is the answer for an order that passed throughout.
  return bookRefusal(*w);
}

}  // namespace lumivane
