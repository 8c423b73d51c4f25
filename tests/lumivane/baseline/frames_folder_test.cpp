// The one listing of a run's frames folder: frames in name order with their
// bytes and digest, and what the binding refuses.
#include "lumivane/baseline/frames_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

namespace {

using namespace lumivane::baseline;

// The frames folder as a verifier finds it on disk.
TEST(FramesFolder, ReadsOnlyFramesInNameOrder) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "frames-folder-test-").value();
  auto frames = framesIn(dir.path());
  ASSERT_THAT(frames, IsOk());
  // The result has two layers: the call succeeds, and the optional inside it is empty. A missing
  // folder is therefore not an error, and its digest is the empty string.
  EXPECT_FALSE(frames->has_value()) << "no folder, no frames";
  EXPECT_EQ(framesDigestIn(dir.path()).value(), "");

  const std::string folder = dir.path() + "/frames";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Created out of name order, so the expected order has to come from sorting. Each file holds its
  // own name, which lets the png check below show that bytes stay with their name.
  for (const char* name : {"002-final.png", "000-ready.png", "001-event-0-reveal.png"}) {
    ASSERT_THAT(platform::writeFilePrivate(folder + "/" + name, name), IsOk());
  }
  frames = framesIn(dir.path());
  ASSERT_THAT(frames, IsOk());
  ASSERT_EQ((*frames)->size(), 3u);
  EXPECT_EQ((**frames)[0].name, "000-ready.png");
  EXPECT_EQ((**frames)[2].name, "002-final.png");
  EXPECT_EQ((**frames)[1].png, "001-event-0-reveal.png");
  EXPECT_EQ(framesDigestIn(dir.path()).value(), framesDigest(**frames));

  // Nothing rides along unbound: anything but a regular .png file is refused.
  ASSERT_THAT(platform::writeFilePrivate(folder + "/notes.txt", "x"), IsOk());
  EXPECT_FALSE(framesIn(dir.path()).has_value());
  ::unlink((folder + "/notes.txt").c_str());
  // The link bears a well-formed frame name, so its name gives no ground for refusal. The text
  // file had to go first, or it would still cause the refusal by itself.
  ASSERT_EQ(::symlink("/etc/hostname", (folder + "/003-event-1-x.png").c_str()), 0);
  EXPECT_FALSE(framesIn(dir.path()).has_value());
}

TEST(FramesFolder, ListsFramesAndStraysApart) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "frames-listing-test-").value();
  const std::string folder = dir.path() + "/frames";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The extension alone does not make a frame: screenshot.png has no position number and is
  // expected among the strays.
  for (const char* name : {"001-event-0-ready.png", "000-ready.png", "screenshot.png", "notes.txt"}) {
    ASSERT_THAT(platform::writeFilePrivate(folder + "/" + name, name), IsOk());
  }
  // A directory under a valid frame name is a stray too. Both lists come back sorted by name.
  ASSERT_EQ(::mkdir((folder + "/002-final.png").c_str(), 0700), 0);
  auto listing = listFramesFolder(folder);
  ASSERT_THAT(listing, IsOk());
  ASSERT_TRUE(listing->has_value());
  EXPECT_EQ((*listing)->names, (std::vector<std::string>{"000-ready.png", "001-event-0-ready.png"}));
  EXPECT_EQ((*listing)->strays, (std::vector<std::string>{"002-final.png", "notes.txt", "screenshot.png"}));
  EXPECT_FALSE(framesIn(dir.path()).has_value()) << "a stray is refused where frames are bound";
}

}  // namespace
