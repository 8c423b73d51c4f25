#include "lumivane/visual/baseline_check.hpp"

#include <filesystem>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/work/types.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::visual {

namespace {

namespace fs = std::filesystem;
using Status = baseline::FrameResult::Status;

// A trace is tens of KB; this bounds the read.

constexpr const char* kBaselineDetail = "Frames match the approved baseline exactly or within the perceptual limits.";

// The variant and the reduced-motion note appear only when set, for example "game g1, mode base,
// book 7, profile phone 390x844".
std::string describe(const baseline::Key& k) {
  return "game " + k.gameId + ", mode " + k.mode + (k.variant.empty() ? "" : ", variant " + k.variant) + ", book " +
         k.bookId + ", profile " + k.profile.name + " " + std::to_string(k.profile.width) + "x" +
         std::to_string(k.profile.height) + (k.profile.reducedMotion ? " with reduced motion" : "");
}

// What differs, without the frame's name: the same words on every frame
// that shows the same change.
std::string changeSummary(const baseline::FrameResult& f) {
  if (!f.comparison.sameSize) return "its size differs from the approved image's";
  std::string s = std::to_string(f.comparison.differing) + " pixels differ";
  if (const auto& b = f.comparison.box) {
    s += " within x " + std::to_string(b->x) + ", y " + std::to_string(b->y) + ", " + std::to_string(b->width) + "x" +
         std::to_string(b->height);
  }
  if (const auto& g = f.comparison.glyph) {
    s += "; " + std::to_string(g->pixels) + " of them in one region of " + std::to_string(g->box.width) + "x" +
         std::to_string(g->box.height) + " at " + std::to_string(g->box.x) + "," + std::to_string(g->box.y) +
         ", dense enough to be a changed character";
  }
  return s;
}

std::string differsText(const baseline::FrameResult& f) {
  if (!f.comparison.sameSize) return f.name + ": " + changeSummary(f);
  return f.name + ": " + changeSummary(f) + " (diff image " + std::string(kDiffFolder) + "/" + f.name + ")";
}

// The approved image of a differing frame beside its diff, so the report can
// show both without reaching into the baseline directory.
void keepApproved(const baseline::FrameResult& f, const std::string& runDir) {
  const std::string folder = runDir + "/" + kApprovedFolder;
  // Errors here are dropped on purpose of order: the difference is already recorded, so a failed
  // copy costs the report an image but leaves the judgement unchanged.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (auto bytes = platform::readFileCapped(f.approvedFile, image::kMaxPNGBytes + 1)) {
    (void)platform::writeFilePrivate(folder + "/" + f.name, *bytes);
  }
}

// The frames the run's trace says were still changing when kept: not stable
// within the recorder's bound, or taken after the game began its next event.
// Without a trace (a job's output) every frame counts as settled.
Result<std::vector<std::string>> unsettledFrames(const std::string& runDir) {
  std::vector<std::string> names;
  LV_ASSIGN_OR_RETURN(const auto trace, readTraceIn(runDir));
  if (!trace) return names;
  const auto* top = std::get_if<platform::json::Value::Object>(&trace->tree.v);
  const auto it = top ? top->find("frames") : decltype(top->end()){};
  if (top == nullptr || it == top->end()) return names;
  const auto* list = std::get_if<platform::json::Value::Array>(&it->second.v);
  if (list == nullptr) return names;
  auto flag = [](const platform::json::Value::Object& o, const char* key) {
    const auto f = o.find(key);
    const bool* b = f == o.end() ? nullptr : std::get_if<bool>(&f->second.v);
    return b != nullptr && *b;
  };
  for (const auto& f : *list) {
    const auto* o = std::get_if<platform::json::Value::Object>(&f.v);
    if (o == nullptr || !o->contains("name")) continue;
    const auto* name = std::get_if<std::string>(&o->at("name").v);
    if (name != nullptr && (flag(*o, "late") || !flag(*o, "stable"))) names.push_back(*name);
  }
  return names;
}

// The clock the run's record names ("stepped", "real", or "" for a record
// from before the stepped clock, or none). Its strict reading is the
// binding check's; here only the one member is looked at.
std::string runClock(const std::string& runDir) {
  auto raw = platform::readFileCapped(runDir + "/run.json", WorkReadCap);
  if (!raw) return "";
  auto tree = platform::json::parseValueTree(*raw);
  const auto* top = tree ? std::get_if<platform::json::Value::Object>(&tree->v) : nullptr;
  if (top == nullptr) return "";
  const auto it = top->find("clock");
  const auto* clock = it == top->end() ? nullptr : std::get_if<std::string>(&it->second.v);
  return clock != nullptr ? *clock : "";
}

bool isEventFrame(const std::string& name) {
  const auto parsed = baseline::parseFrameName(name);
  return parsed && parsed->kind == baseline::FrameName::Kind::Event;
}

// Under the stepped clock the same build gives the same frames, so a frame
// on one side only, or one that never stood still, is a finding in itself.
void strictFrames(const baseline::BaselineResult& result, std::vector<std::string>& differences) {
  for (const auto& f : result.frames) {
    switch (f.status) {
      case Status::NotInRun: differences.push_back(f.name + ": approved, but this run kept no such frame"); break;
      case Status::NoBaseline: differences.push_back(f.name + ": kept by this run, but not approved"); break;
      case Status::Unsettled:
        differences.push_back(f.name + ": not compared: it did not stand still while page time did");
        break;
      default: break;
    }
  }
}

FrameJudgement judged(const baseline::FrameResult& f, bool stepped) {
  switch (f.status) {
    case Status::Identical: return {f.name, "exactly", ""};
    case Status::Similar:
      return {f.name, "perceptually", std::to_string(f.comparison.differing) + " pixels differ within the limits"};
    case Status::Differs: return {f.name, "differs", differsText(f), f.change, changeSummary(f)};
    case Status::NoBaseline: return {f.name, "not", "no approved counterpart"};
    case Status::NotInRun: return {f.name, "not", "approved, but this run kept no such frame"};
    case Status::Unsettled:
      return {f.name, "not",
              stepped ? "it did not stand still while page time did"
                      : "it was still changing, or taken after the game began its next event"};
  }
  return {f.name, "not", ""};
}

std::string counted(std::int64_t n, std::string_view what) { return std::to_string(n) + " " + std::string(what); }

}  // namespace

std::string frameCounts(const baseline::BaselineResult& result, bool stepped) {
  std::int64_t identical = 0, similar = 0, differs = 0, unsettled = 0, runOnly = 0, approvedOnly = 0;
  bool readyApart = false;
  for (const auto& f : result.frames) {
    switch (f.status) {
      case Status::Identical: ++identical; break;
      case Status::Similar: ++similar; break;
      case Status::Differs: ++differs; break;
      case Status::NoBaseline: ++runOnly; break;
      case Status::NotInRun: ++approvedOnly; break;
      case Status::Unsettled: {
        // On the real clock the frame at adapter ready is one capture (the
        // replay waits for it), so it is never stable and never compared: in
        // every run, and so no sign of anything.
        const auto name = baseline::parseFrameName(f.name);
        if (!stepped && name && name->kind == baseline::FrameName::Kind::Ready) {
          readyApart = true;
        } else {
          ++unsettled;
        }
        break;
      }
    }
  }
  std::string s = counted(identical, "identical") + ", " + counted(similar, "within the limits");
  if (differs > 0) s += ", " + counted(differs, "beyond them");
  std::vector<std::string> notCompared;
  if (unsettled > 0) notCompared.push_back(counted(unsettled, "still changing when taken"));
  if (runOnly > 0) notCompared.push_back(counted(runOnly, "in this run only"));
  if (approvedOnly > 0) notCompared.push_back(counted(approvedOnly, "approved but not in this run"));
  if (!notCompared.empty()) {
    s += "; not compared: ";
    for (std::size_t i = 0; i < notCompared.size(); ++i) s += (i > 0 ? ", " : "") + notCompared[i];
  }
  s += ".";
  if (readyApart) s += " The frame at adapter ready is one capture and never compared.";
  return s;
}

baseline::Key baselineKey(const Work& work) {
  const auto& s = work.scenario;
  // The values go in by position, so their order must match baseline::Key. The revision stays out
  // of the key, which lets a new build find the entry of an earlier one.
  return {s.inputs.gameId, s.selection.mode, s.selection.variant, s.selection.bookId,
          baseline::Profile{s.profile.name, s.profile.width, s.profile.height, s.profile.reducedMotion}};
}

Result<baseline::Entry> approveRun(const std::string& baselineDir, const Work& work, const std::string& runDir,
                                   const std::string& runtime) {
  LV_ASSIGN_OR_RETURN(const std::vector<std::string> unsettled, unsettledFrames(runDir));
  return baseline::approve(baselineDir, baselineKey(work), runDir + "/" + baseline::kFramesFolder, unsettled, runtime);
}

Result<BaselineJudgement> judgeBaseline(const BaselineSettings& settings, const Work& work, const std::string& runDir,
                                        bool runPassed, const std::string& runtime) {
  BaselineJudgement j;
  const baseline::Key key = baselineKey(work);
  const std::string frames = runDir + "/" + baseline::kFramesFolder;
  platform::removeAll(runDir + "/" + kDiffFolder);
  platform::removeAll(runDir + "/" + kApprovedFolder);
  LV_ASSIGN_OR_RETURN(const std::vector<std::string> unsettled, unsettledFrames(runDir));
  if (settings.update && runPassed) {
    LV_TRY(approveRun(settings.dir, work, runDir, runtime));
    j.approved = true;
  }
  LV_ASSIGN_OR_RETURN(const auto result, baseline::compareFrames(settings.dir, key, frames, runDir + "/" + kDiffFolder,
                                                                 settings.options, unsettled));
  if (!result.found) {
    j.differences.push_back(
        "no approved baseline for " + describe(key) +
        (settings.update ? ": not approved, since the run did not pass" : ": approve one with --update-baseline"));
  }
  for (const auto& f : result.frames) {
    if (f.status != Status::Differs) continue;
    j.differences.push_back(differsText(f));
    keepApproved(f, runDir);
  }
  const bool stepped = runClock(runDir) == "stepped";
  if (result.found && stepped) strictFrames(result, j.differences);
  if (result.found && j.differences.empty() && !result.passed()) {
    j.differences.push_back("the final screenshot has no approved counterpart");
  }
  for (const auto& f : result.frames) j.frames.push_back(judged(f, stepped));
  // A failing comparison leads with its counts, which say how many frames
  // differ, rather than with the sentence of what passing means.
  std::string detail = frameCounts(result, stepped);
  // On the real clock which events get a frame that stands still depends on
  // timing: the detail says how much of the round was judged on screen.
  if (!stepped && work.scenario.events) {
    std::int64_t eventsJudged = 0;
    for (const auto& f : result.frames) {
      if ((f.status == Status::Identical || f.status == Status::Similar) && isEventFrame(f.name)) ++eventsJudged;
    }
    detail += " " + std::to_string(eventsJudged) + " of the round's " + std::to_string(work.scenario.events->size()) +
              " events judged on screen (real clock).";
  }
  // Not a failure: the same frames may still match, and a release moves to a
  // new browser on its own schedule; but the reader should know why pixels
  // the rule lets pass may now differ.
  if (result.found && !result.approvedRuntime.empty() && !runtime.empty() && result.approvedRuntime != runtime) {
    detail += " Approved with " + result.approvedRuntime + "; this run's browser is " + runtime + ".";
  }
  const bool passed = j.differences.empty();
  detail = passed ? std::string(kBaselineDetail) + " " + detail : detail + " Passes when: " + kBaselineDetail;
  j.check = releaseqa::check(std::string(kBaselineCheck), passed, detail);
  return j;
}

void addBaseline(releaseqa::Report& report, const BaselineJudgement& judgement) {
  report.checks.push_back(judgement.check);
  // A pass returns without touching the report's status, so a failure set by an earlier check
  // stays.
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
