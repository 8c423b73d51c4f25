#pragma once
// The observer of one run: judges every adapter message against a state
// machine and the saved round, and builds the result. Touched by the
// observation thread only.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/types.hpp"
#include "platform/utf8.hpp"

namespace lumivane {

inline constexpr std::size_t MaxAdapterMessageBytes = 4194304;

// The requested actions that the adapter performs during an event in
// progress; the driver invokes them and the observer accepts their starts.
inline bool isControl(std::string_view action) { return action == "skip" || action == "turbo"; }

// One adapter message, decoded strictly.
struct hook {
  std::int64_t version = 0;
  std::string type;
  std::string id;
  std::int64_t index = 0;
  std::string eventType;
  std::string eventJSON;
  std::string name;
  std::string message;
  std::string displayedPayoutX100;
  std::string currency;
  std::string language;
  static constexpr auto fields() {
    return std::tuple{json::field("version", &hook::version),
                      json::field("type", &hook::type),
                      json::field("id", &hook::id),
                      json::field("index", &hook::index),
                      json::field("eventType", &hook::eventType),
                      json::field("eventJSON", &hook::eventJSON),
                      json::field("name", &hook::name),
                      json::field("message", &hook::message),
                      json::field("displayedPayoutX100", &hook::displayedPayoutX100),
                      json::field("currency", &hook::currency),
                      json::field("language", &hook::language)};
  }
};

class observer {
 public:
  BrowserResult result;
  releaseqa::Scenario scenario;
  std::vector<std::string> events;  // the saved replay's events, each its own JSON text
  bool ready = false;
  bool pendingEvent = false;
  std::map<std::string, bool> actionsStarted;
  std::map<std::string, bool> actionsPending;
  // When given, every message, comparison and problem is also recorded there.
  RunTrace* trace = nullptr;

  // Judges one adapter message; never fails, records refusals as problems.
  void receive(std::string_view raw);
  // Records a problem (at most releaseqa::MaxObservedErrors, each clipped to
  // releaseqa::MaxObservedErrorBytes): the verifier refuses anything more.
  void problem(std::string_view text);

 private:
  // The refusal of a message, or nothing when it is accepted.
  std::string_view judge(std::string_view raw);

  std::string lastProblem_;  // kept for the trace only
  std::size_t problemCount_ = 0;
};

// ErrInvalid when the book's events cannot be read leniently.
Result<observer> newObserver(const Work& work);

// Valid UTF-8 (each maximal invalid run becomes one "?"), cut to at most
// `limit` bytes on a character boundary.
inline std::string clipText(std::string_view text, std::size_t limit) { return platform::utf8::clip(text, limit); }

}  // namespace lumivane
