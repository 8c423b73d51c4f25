/*
 * Runs approval and comparison of frames against real files in a temporary directory. Most tests
 * write a round of three small synthetic screens, approve them as the baseline for one key, change
 * something on either side and compare again. Approval stores the images in a folder named after
 * the key and records them in the manifest; comparison gives each frame a status and the run a
 * verdict. The tests share the fixture's three paths, so the order of writing, approving and
 * changing frames decides what is compared.
 */
#include "lumivane/baseline/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "lumivane/image/png.hpp"
#include "platform/files.hpp"
#include "synthetic.hpp"

namespace {

using namespace lumivane::baseline;
using namespace lumivane::image;
using namespace lumivane::image::testing;
using Status = FrameResult::Status;
namespace fs = std::filesystem;

// The profile's size, 64 by 48, is that of the canvas drawn by screen.
const Key kKey{"lumen-reels", "base", "", "2024", {"desktop-1280", 64, 48, false}};

// Rounds differ in one place, the red level of the second square: round 1 gives 40 and round 5
// gives 200. The level has to fit a byte, so round 7 (280) would wrap to 24.
Rgba screen(int round) {
  Rgba image = canvas(64, 48, {16, 20, 42});
  fill(image, {8, 8, 12, 12}, {255, 204, 77});
  fill(image, {30, 8, 12, 12}, {static_cast<std::uint8_t>(40 * round), 200, 255});
  return image;
}

// A baseline directory, a run's frames and a place for diff images, all in
// one private temporary directory.
class Store : public ::testing::Test {
 protected:
  // Creates the frames folder but neither the baseline nor the diffs folder, so a test can tell
  // whether the code under test made them.
  void SetUp() override {
    auto dir = platform::TempDir::create(platform::tempDirectory(), "baseline-test-");
    ASSERT_TRUE(dir.has_value());
    tmp_ = std::move(*dir);
    baseline = tmp_.path() + "/baseline";
    frames = tmp_.path() + "/frames";
    diffs = tmp_.path() + "/diffs";
    fs::create_directories(frames);
  }

  void writeFrame(const std::string& name, const Rgba& image) {
    ASSERT_TRUE(platform::writeFilePrivate(frames + "/" + name, *encodePNG(image)).has_value());
  }
  void writeRound() {
    writeFrame("000-ready.png", screen(0));
    writeFrame("001-event-0-reveal.png", screen(1));
    writeFrame("002-final.png", screen(2));
  }
  // Leaves the run's frames in place, so a comparison straight afterwards sees the very files that
  // were approved. An ASSERT here returns from the helper, not from the calling test.
  void approveRound() {
    writeRound();
    auto approved = approve(baseline, kKey, frames);
    ASSERT_TRUE(approved.has_value()) << approved.error().text();
    ASSERT_EQ(approved->frames.size(), 3u);
  }
  // ASSERT cannot be used in a function that returns a value, so a failed comparison is recorded
  // and an empty result handed back for the caller's checks.
  BaselineResult compareRun() {
    auto r = compareFrames(baseline, kKey, frames, diffs);
    EXPECT_TRUE(r.has_value()) << r.error().text();
    return r ? *r : BaselineResult{};
  }
  static std::vector<Status> statuses(const BaselineResult& r) {
    std::vector<Status> out;
    for (const auto& f : r.frames) out.push_back(f.status);
    return out;
  }

  std::string baseline, frames, diffs;

 private:
  // Held by the fixture so that the directory's owner lives as long as the paths built from it.
  platform::TempDir tmp_;
};

TEST_F(Store, AMissingBaselineIsMissingNotAPass) {
  writeRound();
  const BaselineResult r = compareRun();
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(r.passed());
  EXPECT_EQ(statuses(r), (std::vector{Status::NoBaseline, Status::NoBaseline, Status::NoBaseline}));

  // Another key of the same directory is just as missing.
  approveRound();
  // The manifest now exists and holds an entry, but for a key with another profile name.
  Key phone = kKey;
  phone.profile.name = "phone";
  auto other = compareFrames(baseline, phone, frames, diffs);
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->found);
  EXPECT_FALSE(other->passed());
}

TEST_F(Store, TheApprovedRunPassesExactly) {
  approveRound();
  const BaselineResult r = compareRun();
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.passed());
  EXPECT_EQ(statuses(r), (std::vector{Status::Identical, Status::Identical, Status::Identical}));
  // A passing run does not even create the diffs folder.
  EXPECT_FALSE(fs::exists(diffs));
}

TEST_F(Store, AChangedFrameDiffersWithABoxAndADiffImage) {
  approveRound();
  Rgba changed = screen(1);
  fill(changed, {30, 8, 12, 12}, {255, 0, 0});
  writeFrame("001-event-0-reveal.png", changed);
  Rgba noise = screen(2);
  // The top row lies above both squares, so its 64 pixels go from the background (16, 20, 42) to
  // one level more in each channel. That is expected to count as Similar.
  fill(noise, {0, 0, 64, 1}, {17, 21, 43});  // one row a level off
  writeFrame("002-final.png", noise);

  const BaselineResult r = compareRun();
  EXPECT_FALSE(r.passed());
  EXPECT_EQ(statuses(r), (std::vector{Status::Identical, Status::Differs, Status::Similar}));
  const FrameResult& differs = r.frames[1];
  // The repainted square is 12 by 12 pixels, which makes 144, and the box is exactly that square.
  EXPECT_EQ(differs.comparison.differing, 144);
  EXPECT_EQ(differs.comparison.box, (Rect{30, 8, 12, 12}));
  EXPECT_EQ(differs.diffFile, diffs + "/001-event-0-reveal.png");
  auto diff = decodePNG(*platform::readFileCapped(differs.diffFile, kMaxPNGBytes));
  ASSERT_TRUE(diff.has_value());
  // Pixel (35, 10) lies inside the box, which spans x 30 to 41 and y 8 to 19; differing pixels are
  // marked red.
  EXPECT_TRUE(pixel(*diff, 35, 10) == (Colour{255, 0, 0}));
  EXPECT_TRUE(r.frames[2].diffFile.empty());
}

TEST_F(Store, MaskedAreasAreLeftOut) {
  approveRound();
  auto manifest = loadManifest(baseline);
  ASSERT_TRUE(manifest.has_value());
  // The mask spans x 28 to 43 and y 6 to 21, so it covers the second square with a margin of two
  // pixels on each side.
  findEntry(*manifest, kKey)->masks.push_back({28, 6, 16, 16});
  ASSERT_TRUE(platform::writeFilePrivate(baseline + "/" + kManifestFile, writeManifest(*manifest)).has_value());
  Rgba ticker = screen(1);
  fill(ticker, {30, 8, 12, 12}, {255, 0, 0});
  writeFrame("001-event-0-reveal.png", ticker);

  const BaselineResult r = compareRun();
  EXPECT_TRUE(r.passed());
  // A change under a mask makes the frame Similar rather than Identical, and the run still passes.
  EXPECT_EQ(statuses(r), (std::vector{Status::Identical, Status::Similar, Status::Identical}));

  // Approving again keeps the hand-written masks.
  auto again = approve(baseline, kKey, frames);
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->masks.size(), 1u);
  EXPECT_EQ(again->masks[0].rect(), (Rect{28, 6, 16, 16}));
}

TEST_F(Store, FramesAreMatchedByWhatTheyShowNotTheirPosition) {
  approveRound();
  // Another run kept event 1 where this one kept event 0, so its final
  // frame stands at another position: the same frames still match.
  fs::remove(frames + "/001-event-0-reveal.png");
  fs::remove(frames + "/002-final.png");
  // The event frame reuses round 2's picture under another event number. Equal pixels do not pair
  // it with a baseline frame, because its name shows another event.
  writeFrame("001-event-1-reveal.png", screen(2));
  writeFrame("003-final.png", screen(2));
  BaselineResult r = compareRun();
  EXPECT_TRUE(r.passed()) << "event frames on one side only are listed, not failed";
  // The run's own frames come first, in position order; baseline frames with no partner follow.
  // 003-final.png pairs with the approved 002-final.png although their numbers differ.
  EXPECT_EQ(statuses(r), (std::vector{Status::Identical, Status::NoBaseline, Status::Identical, Status::NotInRun}));
  EXPECT_EQ(r.frames[1].name, "001-event-1-reveal.png");
  EXPECT_EQ(r.frames[3].name, "001-event-0-reveal.png");

  // Without its final frame a run is not compared where it matters most.
  fs::remove(frames + "/003-final.png");
  r = compareRun();
  EXPECT_FALSE(r.passed());
}

TEST_F(Store, ApprovingReplacesTheEntryAndItsImages) {
  approveRound();
  fs::remove(frames + "/001-event-0-reveal.png");
  // Round 3 differs from the round 2 picture approved before, so the comparison below passes only
  // if the stored image was replaced.
  writeFrame("002-final.png", screen(3));
  ASSERT_TRUE(approve(baseline, kKey, frames).has_value());

  const std::string folder = baseline + "/" + folderOf(kKey);
  std::vector<std::string> stored;
  for (const auto& e : fs::directory_iterator(folder)) stored.push_back(e.path().filename().string());
  // A directory iterator gives no particular order, hence the sort before comparing.
  std::ranges::sort(stored);
  EXPECT_EQ(stored, (std::vector<std::string>{"000-ready.png", "002-final.png"}));
  EXPECT_TRUE(compareRun().passed());

  // The manifest on disk is in canonical form, one entry for the key.
  const std::string text = *platform::readFileCapped(baseline + "/" + kManifestFile, kMaxManifestBytes);
  auto manifest = decodeManifest(text);
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(writeManifest(*manifest), text);
  EXPECT_EQ(manifest->entries.size(), 1u);
}

// A release branch commits the baseline, so its files are readable by all
// whatever the umask; the run's own frames and diff images stay private.
TEST_F(Store, ApprovedFilesAreReadableByAll) {
  // A umask of 077 would strip every group and other bit from newly created files, so the 0644
  // expected below needs the mode to be set explicitly. The mask belongs to the whole process and
  // is put back before any check.
  const mode_t old = ::umask(077);
  approveRound();
  ::umask(old);
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permission bits.
    return st.st_mode & 07777;
  };
  const std::string folder = baseline + "/" + folderOf(kKey);
  struct Case {
    std::string path;
    mode_t mode;
  };
  const Case cases[] = {
      {baseline + "/" + kManifestFile, 0644},     {folder + "/000-ready.png", 0644},
      {folder + "/001-event-0-reveal.png", 0644}, {folder + "/002-final.png", 0644},
      {frames + "/000-ready.png", 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(modeOf(c.path), c.mode);
  }
}

TEST_F(Store, BrokenImagesAreErrors) {
  approveRound();
  // An approved image changed behind the manifest's back.
  const std::string stored = baseline + "/" + folderOf(kKey) + "/002-final.png";
  // The replacement is a valid PNG of another picture, so decoding would not object; it no longer
  // matches the digest in the manifest.
  ASSERT_TRUE(platform::writeFilePrivate(stored, *encodePNG(screen(5))).has_value());
  writeFrame("002-final.png", screen(4));
  auto tampered = compareFrames(baseline, kKey, frames, diffs);
  ASSERT_FALSE(tampered.has_value());
  EXPECT_TRUE(tampered.error().is(ErrBaseline));

  // A run frame that is no PNG: comparing and approving both refuse it.
  ASSERT_TRUE(platform::writeFilePrivate(frames + "/001-event-0-reveal.png", "not a png").has_value());
  auto approved = approve(baseline, kKey, frames);
  ASSERT_FALSE(approved.has_value());
  EXPECT_TRUE(approved.error().is(ErrPNG));
  // Puts the approved picture back, so the error that follows comes from the run's broken frame
  // and not from the stored image. The failed approval must have left the old entry usable.
  ASSERT_TRUE(platform::writeFilePrivate(stored, *encodePNG(screen(2))).has_value());
  auto compared = compareFrames(baseline, kKey, frames, diffs);
  ASSERT_FALSE(compared.has_value());
  EXPECT_TRUE(compared.error().is(ErrPNG)) << compared.error().text();
}

TEST_F(Store, ListsOnlyFramesInPositionOrder) {
  writeRound();
  ASSERT_TRUE(platform::writeFilePrivate(frames + "/notes.txt", "x").has_value());
  fs::create_directories(frames + "/004-final.png");
  auto names = listFrames(frames);
  ASSERT_TRUE(names.has_value());
  // Strays are skipped here: neither the text file nor the directory named like a frame is listed
  // or causes an error.
  EXPECT_EQ(*names, (std::vector<std::string>{"000-ready.png", "001-event-0-reveal.png", "002-final.png"}));

  // Position 002 is already held by 002-final.png. Two frames at one position leave the order
  // undecided, so the listing fails.
  writeFrame("002-event-1-win.png", screen(1));
  auto clash = listFrames(frames);
  ASSERT_FALSE(clash.has_value());
  EXPECT_TRUE(clash.error().is(ErrBaseline));

  // Approving needs frames: an empty folder or none at all is refused.
  fs::create_directories(diffs);
  // The diffs folder has just been created and is empty; the other path does not exist. Both give
  // the same kind of error.
  for (const std::string& dir : {diffs, frames + "/nowhere"}) {
    auto r = approve(baseline, kKey, dir);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrBaseline));
  }
}

}  // namespace
