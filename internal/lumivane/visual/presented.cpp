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

Judgement presented(const std::vector<std::string>& names, const FrameBytes& bytesOf) {
  Judgement j;
  const std::string* readyName = nullptr;
  const std::string* finalName = nullptr;
  std::vector<const std::string*> events;
  for (const auto& n : names) {
    const auto name = baseline::parseFrameName(n);
    if (!name) continue;  // not a frame: the folder's listing refuses it
    switch (name->kind) {
      case Kind::Ready: readyName = &n; break;
      case Kind::Final: finalName = &n; break;
      case Kind::Event: events.push_back(&n); break;
    }
  }
  // The frame at adapter ready and each event frame are decoded only
  // through the rows that show whether they differ: usually the first event
  // frame does, within its first rows. The rest of them is not inflated;
  // their bytes are bound to the run record by binding.run, which fails a
  // frame cut short.
  platform::Result<std::string> readyBytes = platform::fail("no frame at adapter ready");
  std::optional<image::PNGRows> ready;
  const auto readyUnreadable = [&] {
    j.differences.push_back("the frame at adapter ready (" + *readyName + ") cannot be read as a PNG");
  };
  if (readyName != nullptr) {
    readyBytes = bytesOf(*readyName);
    if (auto rows = readyBytes ? image::PNGRows::open(*readyBytes)
                               : platform::Result<image::PNGRows>(platform::fail(readyBytes.error()))) {
      ready = std::move(*rows);
    } else {
      readyUnreadable();
    }
  }

  if (finalName == nullptr) {
    j.differences.push_back("no final screenshot among the frames");
  } else {
    // A screen that shows anything is told from a blank one in its first
    // rows, so the rest is not inflated; its chunks are still checked whole,
    // so a screenshot cut short or damaged is not taken as read.
    const auto bytes = bytesOf(*finalName);
    auto shot = bytes ? image::checkPNGChunks(*bytes) : platform::Result<void>(platform::fail(bytes.error()));
    auto rows = shot ? image::PNGRows::open(*bytes) : platform::Result<image::PNGRows>(platform::fail(shot.error()));
    auto blank =
        rows ? image::almostOneColour(*rows, kOneColourShare) : platform::Result<bool>(platform::fail(rows.error()));
    if (!blank) {
      j.differences.push_back("the final screenshot (" + *finalName + ") cannot be read as a PNG");
    } else if (*blank) {
      j.differences.push_back("the final screenshot is almost one colour: " +
                              percent(image::dominantColourShare(rows->image())) + " of its pixels");
    }
  }

  if (events.empty()) {
    j.differences.push_back("no event frame was kept, so nothing shows that the round was presented");
  } else if (ready) {
    // Frames are read one at a time, and one with the ready frame's very
    // bytes is the same picture.
    bool changed = false;
    for (const auto* name : events) {
      const auto bytes = bytesOf(*name);
      if (!bytes || *bytes == *readyBytes) continue;
      auto rows = image::PNGRows::open(*bytes);
      if (!rows) continue;
      const auto differs = image::perceptiblyDifferent(*ready, *rows);
      if (ready->broken()) break;
      if (differs && *differs) {
        changed = true;
        break;
      }
    }
    if (ready->broken()) {
      readyUnreadable();
    } else if (!changed) {
      j.differences.push_back("none of the " + std::to_string(events.size()) +
                              " event frames differs perceptibly from the frame at adapter ready: nothing changed "
                              "on screen while the round was presented");
    }
  } else if (readyName == nullptr) {
    j.differences.push_back("no frame at adapter ready to compare the event frames with");
  }
  j.check = releaseqa::check(std::string(kPresentedCheck), j.differences.empty(), kPresentedDetail);
  return j;
}

Judgement presented(const std::vector<baseline::FrameFile>& frames) {
  std::vector<std::string> names;
  for (const auto& f : frames) names.push_back(f.name);
  return presented(names, [&](const std::string& name) -> platform::Result<std::string> {
    for (const auto& f : frames) {
      if (f.name == name) return f.png;
    }
    return platform::fail(name + ": no such frame");
  });
}

platform::Result<std::optional<Judgement>> presentedInFolder(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(const auto names, baseline::frameNamesIn(dir));
  if (!names || names->empty()) return std::optional<Judgement>();
  return std::optional<Judgement>(
      presented(*names, [&](const std::string& name) { return baseline::readFrame(dir, name); }));
}

void addPresented(releaseqa::Report& report, const Judgement& judgement) {
  report.checks.push_back(judgement.check);
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
