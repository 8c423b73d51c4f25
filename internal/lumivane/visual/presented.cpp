#include "lumivane/visual/presented.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/image/compare.hpp"
#include "lumivane/image/png.hpp"

namespace lumivane::visual {

namespace {

constexpr const char* kPresentedDetail =
    "The final screenshot shows more than one colour and an event frame differs from the frame at adapter ready.";

using Kind = baseline::FrameName::Kind;

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", std::floor(share * 1000) / 10);
  return text;
}

}  // namespace

Judgement presented(const std::vector<baseline::FrameFile>& frames) {
  Judgement j;
  std::optional<image::Rgba> ready;
  bool readySeen = false;  // an unreadable one is reported where it is read
  const baseline::FrameFile* finalFrame = nullptr;
  std::vector<const baseline::FrameFile*> events;
  for (const auto& f : frames) {
    const auto name = baseline::parseFrameName(f.name);
    if (!name) continue;  // not a frame: the folder's listing refuses it
    switch (name->kind) {
      case Kind::Ready:
        readySeen = true;
        if (auto decoded = image::decodePNG(f.png)) {
          ready = std::move(*decoded);
        } else {
          j.differences.push_back("the frame at adapter ready (" + f.name + ") cannot be read as a PNG");
        }
        break;
      case Kind::Final: finalFrame = &f; break;
      case Kind::Event: events.push_back(&f); break;
    }
  }

  if (finalFrame == nullptr) {
    j.differences.push_back("no final screenshot among the frames");
  } else if (auto shot = image::decodePNG(finalFrame->png); !shot) {
    j.differences.push_back("the final screenshot (" + finalFrame->name + ") cannot be read as a PNG");
  } else if (const double share = image::dominantColourShare(*shot); share >= kOneColourShare) {
    j.differences.push_back("the final screenshot is almost one colour: " + percent(share) + " of its pixels");
  }

  if (events.empty()) {
    j.differences.push_back("no event frame was kept, so nothing shows that the round was presented");
  } else if (ready) {
    bool changed = false;
    for (const auto* f : events) {
      auto frame = image::decodePNG(f->png);
      if (frame && image::perceptiblyDifferent(*ready, *frame)) {
        changed = true;
        break;
      }
    }
    if (!changed) {
      j.differences.push_back("none of the " + std::to_string(events.size()) +
                              " event frames differs perceptibly from the frame at adapter ready: nothing changed "
                              "on screen while the round was presented");
    }
  } else if (!readySeen) {
    j.differences.push_back("no frame at adapter ready to compare the event frames with");
  }
  j.check = releaseqa::check(std::string(kPresentedCheck), j.differences.empty(), kPresentedDetail);
  return j;
}

platform::Result<std::optional<Judgement>> presentedInFolder(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(const auto frames, baseline::framesIn(dir));
  if (!frames || frames->empty()) return std::optional<Judgement>();
  return std::optional<Judgement>(presented(*frames));
}

void addPresented(releaseqa::Report& report, const Judgement& judgement) {
  report.checks.push_back(judgement.check);
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
