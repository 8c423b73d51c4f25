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
constexpr const char* kScreenshotName = "screenshot.png";

using Kind = baseline::FrameName::Kind;

// Rounds down to a tenth, so a share of 0.9996 prints as 99.9 and only a full share reads 100.0.
std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", std::floor(share * 1000) / 10);
  return text;
}

// Every kept frame has each chunk checked whole against its checksum,
// through the closing one: a frame cut short or damaged anywhere, not only
// in the rows a comparison looks at, is not taken as read. The pixels are
// decoded only through the rows that decide the judgement (a change from the
// frame at adapter ready shows within an event frame's first rows, a screen
// that shows anything within the screenshot's); inflating every frame whole
// cost a gathering about 3.4 ms a 1280x720 frame, ten times its time, for
// nothing a checksum misses but a stream only a broken encoder writes, and
// binding.run binds the bytes either way.
// The rows read from `bytes` itself, which must outlive them.
platform::Result<image::PNGRows> opened(const std::string& bytes) {
  LV_TRY(image::checkPNGChunks(bytes));
  return image::PNGRows::open(bytes);
}

// The judgement as it is built, one frame at a time, in name order.
struct Judging {
  Judgement j;
  // The ready frame's bytes, which its rows read from as they are decoded.
  std::optional<std::string> readyBytes;
  std::optional<image::PNGRows> ready;
  std::string readyWhat;
  std::size_t events = 0;
  bool changed = false;

  void unreadable(const std::string& what, const platform::Result<std::string>& bytes) {
    j.differences.push_back(bytes ? what + " cannot be read as a PNG"
                                  : what + " cannot be read: " + bytes.error().text());
  }
  void judgeReady(const std::string& what, const platform::Result<std::string>& bytes) {
    readyWhat = what;
    if (!bytes) return unreadable(what, bytes);
    readyBytes = *bytes;
    auto rows = opened(*readyBytes);
    if (!rows) return unreadable(what, bytes);
    ready = std::move(*rows);
  }
  void judgeFinal(const std::string& what, const platform::Result<std::string>& bytes) {
    if (!bytes) return unreadable(what, bytes);
    auto rows = opened(*bytes);
    auto blank =
        rows ? image::almostOneColour(*rows, kOneColourShare) : platform::Result<bool>(platform::fail(rows.error()));
    if (!blank) return unreadable(what, bytes);
    if (*blank) {
      j.differences.push_back("the final screenshot is almost one colour: " +
                              percent(image::dominantColourShare(rows->image())) + " of its pixels");
    }
  }
  void event(const std::string& name, const platform::Result<std::string>& bytes) {
    ++events;
    // A frame with the ready frame's very bytes is the same picture, and
    // reading it again would tell nothing new.
    if (bytes && readyBytes && *bytes == *readyBytes) return;
    const std::string what = "the event frame (" + name + ")";
    if (!bytes) return unreadable(what, bytes);
    auto rows = opened(*bytes);
    if (!rows) return unreadable(what, bytes);
    if (changed || !ready || ready->broken()) return;
    const auto differs = image::perceptiblyDifferent(*ready, *rows);
    if (ready->broken()) return unreadable(readyWhat, *readyBytes);
    if (!differs) return unreadable(what, bytes);
    changed = *differs;
  }
};

}  // namespace

Judgement presented(const std::vector<std::string>& names, const FrameBytes& bytesOf,
                    const std::optional<std::string>& screenshot) {
  Judging s;
  bool haveReady = false, haveFinal = false;
  for (const auto& n : names) {
    const auto name = baseline::parseFrameName(n);
    if (!name) continue;  // not a frame: the folder's listing refuses it
    const auto bytes = bytesOf(n);
    switch (name->kind) {
      case Kind::Ready:
        haveReady = true;
        s.judgeReady("the frame at adapter ready (" + n + ")", bytes);
        break;
      case Kind::Event: s.event(n, bytes); break;
      case Kind::Final:
        haveFinal = true;
        if (!screenshot) {
          s.judgeFinal("the final screenshot (" + n + ")", bytes);
        } else if (!bytes || *bytes != *screenshot) {
          // The final frame is the screenshot as the run took it: one that
          // differs was replaced after the run, and the picture kept for the
          // order would not be the one judged.
          s.j.differences.push_back("the final frame (" + n + ") is not the screenshot (" + kScreenshotName +
                                    "): their bytes differ");
          if (bytes) s.judgeFinal("the final frame (" + n + ")", bytes);
        }
        break;
    }
  }
  // The screenshot is the one picture a passing order keeps, so it is judged
  // itself; where it is the final frame's bytes, that is one decode.
  if (screenshot) s.judgeFinal(std::string("the screenshot (") + kScreenshotName + ")", *screenshot);
  if (!haveFinal) s.j.differences.push_back("no final screenshot among the frames");

  if (s.events == 0) {
    s.j.differences.push_back("no event frame was kept, so nothing shows that the round was presented");
  } else if (s.ready && !s.ready->broken() && !s.changed) {
    s.j.differences.push_back("none of the " + std::to_string(s.events) +
                              " event frames differs perceptibly from the frame at adapter ready: nothing changed "
                              "on screen while the round was presented");
  } else if (!haveReady) {
    s.j.differences.push_back("no frame at adapter ready to compare the event frames with");
  }
  s.j.check = releaseqa::check(std::string(kPresentedCheck), s.j.differences.empty(), kPresentedDetail);
  return std::move(s.j);
}

Judgement presented(const std::vector<baseline::FrameFile>& frames, const std::optional<std::string>& screenshot) {
  std::vector<std::string> names;
  for (const auto& f : frames) names.push_back(f.name);
  return presented(
      names,
      [&](const std::string& name) -> platform::Result<std::string> {
        for (const auto& f : frames) {
          if (f.name == name) return f.png;
        }
        return platform::fail(name + ": no such frame");
      },
      screenshot);
}

platform::Result<std::optional<Judgement>> presentedInFolder(const std::string& dir,
                                                             const std::optional<std::string>& screenshot) {
  LV_ASSIGN_OR_RETURN(const auto names, baseline::frameNamesIn(dir));
  if (!names || names->empty()) return std::optional<Judgement>();
  return std::optional<Judgement>(presented(
      *names, [&](const std::string& name) { return baseline::readFrame(dir, name); }, screenshot));
}

void addPresented(releaseqa::Report& report, const Judgement& judgement) {
  report.checks.push_back(judgement.check);
  // A pass leaves the report as it was, so it cannot lift an earlier failure.
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
