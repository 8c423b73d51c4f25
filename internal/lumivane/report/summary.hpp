#pragma once
// What a batch came to: one outcome per work order, the counts, and the
// batch's exit status, as summary.json holds them.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json_record.hpp"

namespace lumivane::report {

namespace json = platform::json;

// The four verdicts an order can have.
inline constexpr const char* kPassed = "passed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kError = "error";      // the run could not complete
inline constexpr const char* kRefused = "refused";  // the work order itself was refused

// Exit statuses, of one order and of the batch: 2 wins over 1.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitIncomplete = 2;

// One sentence about what differs, under the check it explains.
struct Difference {
  std::string check;
  std::string text;
  static constexpr auto fields() {
    return std::tuple{json::field("check", &Difference::check), json::field("text", &Difference::text)};
  }
};

// A frame of the order that differs from its approved image, by the
// identity of what differs (image/change_digest.hpp).
struct FrameChange {
  std::string frame;
  std::string change;
  std::string summary;  // what differs, in the same words on every frame of the change
  static constexpr auto fields() {
    return std::tuple{json::field("frame", &FrameChange::frame), json::field("change", &FrameChange::change),
                      json::field("summary", &FrameChange::summary)};
  }
};

struct OrderOutcome {
  std::string name;  // the order's report folder under orders/
  std::string work;  // the work order's path as given
  std::string verdict;
  std::int64_t exit = kExitIncomplete;
  std::int64_t wallMs = 0;
  std::vector<std::string> failing;     // ids of the checks that did not pass
  std::vector<std::string> causes;      // why the run ended, first cause first (from its trace)
  std::string conditions;               // how the page ran (frame rate, browser CPU, load), from its trace
  bool starved = false;                 // the page rendered under the starved threshold
  std::vector<Difference> differences;  // the first few
  std::string error;                    // why the run could not complete or the order was refused
  std::vector<FrameChange> changes;     // its frames that differ from their approval
  static constexpr auto fields() {
    return std::tuple{
        json::field("name", &OrderOutcome::name),       json::field("work", &OrderOutcome::work),
        json::field("verdict", &OrderOutcome::verdict), json::field("exit", &OrderOutcome::exit),
        json::field("wallMs", &OrderOutcome::wallMs),   json::field("failing", &OrderOutcome::failing),
        json::field("causes", &OrderOutcome::causes),   json::field("conditions", &OrderOutcome::conditions),
        json::field("starved", &OrderOutcome::starved), json::field("differences", &OrderOutcome::differences),
        json::field("error", &OrderOutcome::error),     json::field("changes", &OrderOutcome::changes)};
  }
};

// Where one change occurs.
struct ChangedFrame {
  std::string order;
  std::string frame;
  static constexpr auto fields() {
    return std::tuple{json::field("order", &ChangedFrame::order), json::field("frame", &ChangedFrame::frame)};
  }
};

// One change, however many frames of however many orders show it, so that a
// reviewer reads it once and can approve it as one.
struct ChangeGroup {
  std::string change;
  std::string summary;
  std::int64_t frameCount = 0;
  std::int64_t orderCount = 0;
  std::vector<ChangedFrame> frames;  // in the orders' order, then the frames'
  static constexpr auto fields() {
    return std::tuple{json::field("change", &ChangeGroup::change), json::field("summary", &ChangeGroup::summary),
                      json::field("frameCount", &ChangeGroup::frameCount),
                      json::field("orderCount", &ChangeGroup::orderCount), json::field("frames", &ChangeGroup::frames)};
  }
};

struct Summary {
  std::int64_t summary = 1;  // format version
  // The build that wrote the report (platform::buildVersion); empty in a
  // summary from before builds named themselves.
  std::string version;
  // The release's tally (release_verdict.hpp): each order in one of these.
  std::int64_t passed = 0, failed = 0, errors = 0, refused = 0, missing = 0;
  std::int64_t exit = kExitPassed;
  std::int64_t wallMs = 0;
  std::vector<OrderOutcome> orders;
  std::vector<ChangeGroup> changes;  // the orders' changes, grouped (change_groups.hpp)
  static constexpr auto fields() {
    return std::tuple{json::field("summary", &Summary::summary), json::field("version", &Summary::version),
                      json::field("passed", &Summary::passed),   json::field("failed", &Summary::failed),
                      json::field("errors", &Summary::errors),   json::field("refused", &Summary::refused),
                      json::field("missing", &Summary::missing), json::field("exit", &Summary::exit),
                      json::field("wallMs", &Summary::wallMs),   json::field("orders", &Summary::orders),
                      json::field("changes", &Summary::changes)};
  }
};

// The exit status an order's verdict stands for.
int exitOfVerdict(std::string_view verdict);

// Counts (each order with its one outcome), exit status and the groups of
// changes, from the outcomes, in a summary that names this build.
Summary summarize(std::vector<OrderOutcome> orders, std::int64_t wallMs);

// Compact JSON and a line feed.
std::string summaryJSON(const Summary& summary);
platform::Result<Summary> readSummary(std::string_view text);

}  // namespace lumivane::report
