/*
 * Turns the parsed JSON tree of a run's trace into sentences that say why the run ended. The
 * lookup helpers answer a missing or wrongly typed member with null, an empty value or zero, so an
 * incomplete trace gives fewer or barer sentences and not an error. runCauses sets the order of
 * the sentences and works on its own list of failures from traceFailures. It removes the entries
 * that a crash or adapter sentence accounts for, and limitSentence words those that are left.
 */
#include "lumivane/verdict/run_causes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace lumivane::verdict {

namespace {

namespace json = platform::json;

// Texts the run writes into the trace; each defined where the run raises it.
constexpr std::string_view kAdapterReady = "adapter ready";
constexpr std::string_view kNavigated = "navigated";  // the phase that waits for the adapter
// Searched for anywhere inside a failure's error, so other text may surround it.
constexpr std::string_view kPageCrashed = "page crashed";
constexpr std::string_view kMessageTooLarge = "adapter message exceeds limit";
// A prefix of the budget text. The trailing space belongs to it, so that after() leaves just the
// amount.
constexpr std::string_view kRunBudget = "run budget ";
constexpr std::string_view kFinalPhase = "final phase ";
constexpr std::string_view kOverallDeadline = "overall deadline";
constexpr std::string_view kGameErrors = "game execution reported errors";
// The origin's reasons for refusing a listed file.
constexpr std::string_view kSizeChanged = "size changed";
constexpr std::string_view kDigestChanged = "digest changed";
constexpr std::string_view kUnreadable = "not readable";

// Null when `v` is not an object as well as when the key is absent. The pointer leads into `v`, so
// it must not outlive the tree.
const json::Value* member(const json::Value& v, std::string_view key) {
  const auto* o = std::get_if<json::Value::Object>(&v.v);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// The empty array is static so that the returned reference stays valid when the member is missing
// or is no array.
const json::Value::Array& array(const json::Value& v, std::string_view key) {
  static const json::Value::Array kNone;
  const auto* m = member(v, key);
  const auto* a = m ? std::get_if<json::Value::Array>(&m->v) : nullptr;
  return a ? *a : kNone;
}

// A missing member and an empty string look the same to the caller.
std::string text(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  const auto* s = m ? std::get_if<std::string>(&m->v) : nullptr;
  return s ? *s : std::string();
}

// Gives 0 for a missing member, so a record without a time sorts to the start of the run. Where
// absence matters, optionalNumber is used instead.
double number(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  const auto* n = m ? std::get_if<json::Number>(&m->v) : nullptr;
  return n ? std::strtod(n->literal.c_str(), nullptr) : 0.0;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The phase a record made at `atMs` fell in: the latest one begun by then.
std::string phaseAt(const json::Value& trace, double atMs) {
  // The last match in list order wins, so the phases must be listed by time. With phases begun at
  // 0, 1200 and 4000, a record made at 1500 falls in the second. Before the first phase the name
  // stays empty and inPhase adds nothing.
  std::string at;
  for (const auto& p : array(trace, "phases")) {
    if (number(p, "atMs") <= atMs) at = text(p, "name");
  }
  return at;
}

std::string inPhase(std::string_view phase) { return phase.empty() ? "" : " in phase " + quoted(phase); }

bool adapterBecameReady(const json::Value& trace) {
  const auto& phases = array(trace, "phases");
  return std::any_of(phases.begin(), phases.end(), [](const auto& p) { return text(p, "name") == kAdapterReady; });
}

// "run budget 30000 ms" -> "30000 ms"
std::string_view after(std::string_view text, std::string_view prefix) { return text.substr(prefix.size()); }

std::string fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The game's first error as the trace saw it: the first event the page
// presented otherwise than saved, else the first problem recorded.
std::string firstGameError(const json::Value& trace) {
  for (const auto& c : array(trace, "comparisons")) {
    const auto* match = member(c, "match");
    // A comparison with no match member is passed over; a match that is anything but true counts
    // as a difference.
    if (match == nullptr || *match == json::Value(true)) continue;
    const std::string path = text(c, "path");
    return "event " + fixed(number(c, "index"), 0) + " (" + text(c, "type") + ") differs " +
           (path.empty() ? std::string("as a whole") : "at " + path);
  }
  for (const auto& n : array(trace, "notes")) {
    if (text(n, "kind") == "problem") return text(n, "text");
  }
  // Empty tells limitSentence to fall back to the failure's own error text.
  return "";
}

// Chooses the wording by the budget first and by the error only when no known budget is named. For
// example, the budget "run budget 30000 ms" in phase "navigated" gives: the run budget of 30000 ms
// ended in phase "navigated". The error text is left out for the run budget and the overall
// deadline.
std::string limitSentence(const json::Value& trace, const TraceFailure& f) {
  if (f.budget.starts_with(kRunBudget)) {
    return "the run budget of " + std::string(after(f.budget, kRunBudget)) + " ended" + inPhase(f.phase);
  }
  if (f.budget.starts_with(kFinalPhase)) {
    return "the final phase (viewport probe and screenshot) ran out of its " +
           std::string(after(f.budget, kFinalPhase)) + ": " + f.error;
  }
  if (f.budget == kOverallDeadline) return "the overall deadline ended" + inPhase(f.phase);
  // The drive stops on the game's errors: the error that made it stop is
  // what went wrong, and leads.
  if (f.error == kGameErrors) {
    if (std::string first = firstGameError(trace); !first.empty())
      return first + "; the run stopped on it" + inPhase(f.phase);
  }
  return "the run stopped" + inPhase(f.phase) + ": " + f.error;
}

// What the page did that ends a run: dialogs and oversized messages, in time order.
std::vector<std::string> pageCauses(const json::Value& trace) {
  // Merges two separate lists of the trace by time. Entries with the same time keep their
  // insertion order, so a dialog comes before a message.
  std::multimap<double, std::string> byTime;
  for (const auto& n : array(trace, "notes")) {
    if (text(n, "kind") != "dialog") continue;
    const double at = number(n, "atMs");
    byTime.emplace(at, "the page opened a dialog (" + text(n, "text") + ")" + inPhase(phaseAt(trace, at)));
  }
  for (const auto& m : array(trace, "messages")) {
    if (text(m, "problem") != kMessageTooLarge) continue;
    const double at = number(m, "atMs");
    byTime.emplace(at, "the page sent an adapter message over the size limit" + inPhase(phaseAt(trace, at)));
  }
  std::vector<std::string> out;
  for (auto& [at, s] : byTime) out.push_back(std::move(s));
  return out;
}

// "http://127.0.0.1:8000/js/game.js" -> "js/game.js"
std::string pathOf(std::string_view url) {
  // The search for the path starts after "://", or the slashes of the scheme would be taken for
  // it. Without a scheme it starts at the first character, and a URL with no path is returned
  // whole.
  const std::size_t scheme = url.find("://");
  const std::size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? std::string(url) : std::string(url.substr(slash + 1));
}

// The first listed file the origin refused because it is not what the
// order lists: what the page needed was not there, which explains the rest.
std::optional<std::string> refusedFileCause(const json::Value& trace) {
  // The list order decides which refusal is first. A refusal for a reason not known here is passed
  // over and the search goes on.
  for (const auto& r : array(trace, "requests")) {
    if (text(r, "by") != "origin" || text(r, "decision") != "refused") continue;
    const std::string reason = text(r, "reason");
    const std::string file = "the front-end file " + pathOf(text(r, "url"));
    const std::string refused = " (the origin refused it, " + fixed(number(r, "status"), 0) + ")";
    // The first word of the reason names what differs: "size changed" gives "its size changed".
    if (reason == kSizeChanged || reason == kDigestChanged) {
      return file + " no longer matches the work order's manifest: its " + reason.substr(0, reason.find(' ')) +
             " changed" + refused;
    }
    if (reason == kUnreadable) return file + " listed in the work order could not be read" + refused;
  }
  return std::nullopt;
}

// Keeps a missing value apart from 0, so that a frame rate nobody measured is not taken for a
// starved page.
std::optional<double> optionalNumber(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  const auto* n = m ? std::get_if<json::Number>(&m->v) : nullptr;
  if (n == nullptr) return std::nullopt;
  return std::strtod(n->literal.c_str(), nullptr);
}

}  // namespace

// Values that were not measured are left out. The load is shown when either end is known, with "?"
// for the other: a start of 17.2 alone gives "load 17.20 -> ?".
std::string PageConditions::text() const {
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (framesPerSecond) add(fixed(*framesPerSecond, 1) + " frames/s");
  if (browserCpuMs) add("browser CPU " + fixed(*browserCpuMs / 1000.0, 1) + " s");
  if (loadStart || loadEnd) {
    add("load " + (loadStart ? fixed(*loadStart, 2) : std::string("?")) + " -> " +
        (loadEnd ? fixed(*loadEnd, 2) : std::string("?")));
  }
  return out;
}

std::optional<PageConditions> traceConditions(const json::Value& trace) {
  const auto* c = member(trace, "conditions");
  if (c == nullptr || !std::holds_alternative<json::Value::Object>(c->v)) return std::nullopt;
  PageConditions out{.framesPerSecond = optionalNumber(*c, "framesPerSecond"),
                     .browserCpuMs = optionalNumber(*c, "browserCpuMs"),
                     .loadStart = optionalNumber(*c, "loadStart"),
                     .loadEnd = optionalNumber(*c, "loadEnd")};
  // Under the stepped clock the page's time waits for the machine: a slow
  // machine makes the run longer, never the page starved.
  const auto* clock = member(trace, "clock");
  // A trace that names no clock counts as not stepped, so the frame rate threshold applies to it.
  const bool stepped = clock != nullptr && text(*clock, "name") == "stepped";
  // The limit itself is not starved: 4.9 frames a second is, 5.0 is not. Without a measured rate
  // the page is never called starved.
  out.starved = !stepped && out.framesPerSecond && *out.framesPerSecond < kStarvedBelowFramesPerSecond;
  return out;
}

std::vector<TraceFailure> traceFailures(const json::Value& trace) {
  std::vector<TraceFailure> out;
  auto read = [&](const json::Value& f) {
    // Entries that are not objects, such as a null "failure", are skipped.
    if (std::holds_alternative<json::Value::Object>(f.v)) {
      out.push_back({text(f, "phase"), text(f, "budget"), text(f, "error")});
    }
  };
  for (const auto& f : array(trace, "failures")) read(f);
  // Read in addition to the list, so a trace holding both forms has this one last.
  if (const auto* single = member(trace, "failure"); single != nullptr) read(*single);
  return out;
}

std::vector<std::string> runCauses(const json::Value& trace) {
  std::vector<TraceFailure> failures = traceFailures(trace);
  std::vector<std::string> out;
  if (auto refused = refusedFileCause(trace)) out.push_back(std::move(*refused));
  // A starved page explains the rest: every time limit was set for a page
  // that renders.
  if (const auto c = traceConditions(trace); c && c->starved) {
    // The rate can be dereferenced here because traceConditions sets starved only when a rate was
    // measured.
    out.push_back("the machine starved the page: it rendered " + fixed(*c->framesPerSecond, 1) +
                  " frames a second (under " + fixed(kStarvedBelowFramesPerSecond, 0) + "); " + c->text());
  }
  // A crash ends everything at once; what follows it is its consequence.
  const auto isCrash = [](const TraceFailure& f) { return f.error.find(kPageCrashed) != std::string::npos; };
  const auto crash = std::find_if(failures.begin(), failures.end(), isCrash);
  const bool crashed = crash != failures.end();
  if (crashed) {
    // The phase is read before the erase below, which invalidates the iterator; `crashed` holds
    // the answer for later.
    out.push_back("the page crashed" + inPhase(crash->phase));
    // Drops the failures up to and including the crash, then any later reports of a crash. From a
    // limit, a crash, a deadline and another crash, only the deadline is left to be told.
    failures.erase(failures.begin(), crash + 1);
    std::erase_if(failures, isCrash);
  }
  const std::vector<std::string> page = pageCauses(trace);
  out.insert(out.end(), page.begin(), page.end());
  // Needs the first failure to have come in the phase that waits for the adapter, and no ready
  // phase in the trace. After a crash this is not considered, since the crash already explains it.
  if (!crashed && !failures.empty() && failures.front().phase == kNavigated && !adapterBecameReady(trace)) {
    const TraceFailure& f = failures.front();
    std::string s = "the game adapter never became ready (last phase reached: " + quoted(f.phase) + ")";
    if (f.budget.starts_with(kRunBudget))
      s += "; the run budget of " + std::string(after(f.budget, kRunBudget)) + " ended";
    out.push_back(std::move(s));
    // This failure has just been told, so the loop below must not repeat it. The sentence is built
    // first because `f` refers to the erased element.
    failures.erase(failures.begin());
  }
  for (const auto& f : failures) out.push_back(limitSentence(trace, f));
  return out;
}

// Text that does not parse gives an empty list, which the caller cannot tell from a trace without
// causes.
std::vector<std::string> runCausesOfText(std::string_view traceJSON) {
  auto tree = json::parseValueTree(traceJSON);
  return tree ? runCauses(*tree) : std::vector<std::string>{};
}

}  // namespace lumivane::verdict
