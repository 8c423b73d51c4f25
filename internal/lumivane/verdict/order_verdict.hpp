#pragma once
// The one judgement of an order: the work order and the result against each
// other, the binding of a run record, the frames beside the result
// (visual.presented), the amounts they showed (visual.amounts), an approved
// baseline (visual.baseline), and what
// differs under every failing check, the trace's event comparisons first.
// lumivane-verify and lumivane-run's order child both call it; the child
// writes it once as verdict.json, and whoever comes after reads that file.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lumivane/verdict/explain.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/visual/amounts.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "lumivane/work/types.hpp"
#include "platform/json_record.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::verdict {

struct OrderEvidence {
  const Work* work = nullptr;
  const BrowserResult* result = nullptr;
  std::optional<Binding> binding;  // from a run record, when one was given
  std::string folder;              // the result's folder (frames, diffs); "" for a result without one
  std::string traceJSON;           // the run's trace.json; "" when there is none
  visual::BaselineSettings baseline;
};

struct OrderVerdict {
  releaseqa::Report report;
  std::vector<visual::FrameJudgement> frames;  // with a baseline: how each frame was judged
  std::vector<visual::AmountBox> amounts;      // every box the frames declare, as judged
  std::vector<CheckExplanation> explanations;  // one per check, what differs filled in for the failing ones
  std::vector<std::string> causes;             // why the run ended, from the trace, for a verdict that fails
};

// Fails only when a file cannot be judged at all (frames unreadable, a
// baseline that cannot be read or written).
Result<OrderVerdict> judgeOrder(const OrderEvidence& evidence);

// The trace's comparisons that did not match, as sentences (the first few).
std::vector<std::string> traceMismatches(std::string_view traceJSON);

// verdict.json: the report's members, then what differs under each check.
struct VerdictDifference {
  std::string check;
  std::string text;
  static constexpr auto fields() {
    return std::tuple{platform::json::field("check", &VerdictDifference::check),
                      platform::json::field("text", &VerdictDifference::text)};
  }
};
struct VerdictFile : releaseqa::Report {
  std::vector<VerdictDifference> differences;
  std::vector<visual::FrameJudgement> frames;
  // Absent from files written before boxes were kept, which read as none.
  std::vector<visual::AmountBox> amounts;
  static constexpr auto fields() {
    return std::tuple_cat(releaseqa::Report::fields(),
                          std::tuple{platform::json::field("differences", &VerdictFile::differences),
                                     platform::json::field("frames", &VerdictFile::frames),
                                     platform::json::field("amounts", &VerdictFile::amounts)});
  }
};

inline constexpr const char* kVerdictFile = "verdict.json";
// What a judgement writes is a few kilobytes (a few hundred with a
// baseline's frames); a file larger than this was not written by one.
inline constexpr std::size_t kVerdictReadCap = std::size_t{16} << 20;

// Between what failed and the fixed sentence of what passing means.
inline constexpr std::string_view kPassesWhen = "Passes when: ";

// A failing check's detail as verdict.json gives it: "Failed: " and its
// first difference (with how many more), then the check's own detail,
// behind kPassesWhen where that is the fixed sentence of a pass.
std::string failingDetail(const releaseqa::Check& check, const std::vector<std::string>& differences);

// verdict.json: the report, each failing check's detail as failingDetail
// gives it, the differences, the frames and the amounts' boxes.
std::string verdictFileJSON(const OrderVerdict& verdict);
// Fails, naming the file and why, when `text` is not a verdict file.
Result<VerdictFile> readVerdictFile(std::string_view text);

// The text of verdict.json in the folder `dir`: nullopt when there is none
// (a run that gave nothing to judge); fails, naming the file, when it
// cannot be read or is over its cap.
Result<std::optional<std::string>> readVerdictText(const std::string& dir);

// verdict.json in `dir`, decoded; a missing file fails as well.
Result<VerdictFile> readVerdictIn(const std::string& dir);

}  // namespace lumivane::verdict
