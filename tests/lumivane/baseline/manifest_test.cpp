/*
 * Checks the manifest's text form and the folder names derived from its keys. A small sample,
 * built out of order on purpose, is written, compared byte for byte, read back and looked up by
 * key. The same written text is then damaged in one place per case, and each result must be
 * refused with ErrBaseline. Folder names are checked for being distinct and usable as a single
 * path component.
 */
#include "lumivane/baseline/manifest.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace lumivane::baseline;

// Digests are 64 lower-case hex digits, the length of a SHA-256; the refusal cases below break the
// length and the case in turn.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

Key desktop() { return {"lumen-reels", "base", "", "2024", {"desktop-1280", 1280, 720, false}}; }
Key phone() { return {"lumen-reels", "base", "", "2024", {"phone-390", 390, 844, true}}; }

// The phone entry stands before the desktop one and frame 007 before 000. The expected text has
// both pairs the other way round, so the writer has to sort entries and frames.
Manifest sample() {
  Manifest m;
  m.entries.push_back({phone(), {{"007-final.png", kDigestB}, {"000-ready.png", kDigestA}}, {}});
  m.entries.push_back({desktop(), {{"000-ready.png", kDigestA}}, {{10, 20, 30, 40}}, "HeadlessChrome/131.0.6778.85"});
  return m;
}

TEST(Manifest, WrittenCanonicallyAndReadBack) {
  const std::string text = writeManifest(sample());
  EXPECT_EQ(
      text,
      R"({"baseline":1,"entries":[)"
      R"({"key":{"gameId":"lumen-reels","mode":"base","variant":"","bookId":"2024","profile":{"name":"desktop-1280","width":1280,"height":720,"reducedMotion":false}},)"
      R"("frames":[{"name":"000-ready.png","sha256":")" +
          kDigestA +
          R"("}],"masks":[{"x":10,"y":20,"width":30,"height":40}],"runtime":"HeadlessChrome/131.0.6778.85"},)"
          R"({"key":{"gameId":"lumen-reels","mode":"base","variant":"","bookId":"2024","profile":{"name":"phone-390","width":390,"height":844,"reducedMotion":true}},)"
          R"("frames":[{"name":"000-ready.png","sha256":")" +
          kDigestA + R"("},{"name":"007-final.png","sha256":")" + kDigestB + R"("}],"masks":[],"runtime":""}]})" +
          "\n");
  auto back = decodeManifest(text);
  ASSERT_TRUE(back.has_value());
  // Writing what was read must give the same bytes, or a manifest would change on disk without a
  // change in content.
  EXPECT_EQ(writeManifest(*back), text);
  ASSERT_NE(findEntry(*back, phone()), nullptr);
  EXPECT_EQ(findEntry(*back, phone())->frames.size(), 2u);
  Key other = phone();
  // Reduced motion is part of the key: the same profile name and size with another setting finds
  // no entry.
  other.profile.reducedMotion = false;
  EXPECT_EQ(findEntry(*back, other), nullptr);

  // Entries approved before the browser build was kept still read, as unknown.
  std::string before = text;
  // The search finds the phone entry, since the desktop entry's runtime is not empty. One member
  // goes and the desktop entry stays whole.
  before.erase(before.find(R"(,"runtime":"")"), std::string_view(R"(,"runtime":"")").size());
  auto old = decodeManifest(before);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(findEntry(*old, phone())->runtime, "");
  EXPECT_EQ(findEntry(*old, desktop())->runtime, "HeadlessChrome/131.0.6778.85");
}

TEST(Manifest, StrictReadingRefuses) {
  const std::string good = writeManifest(sample());
  // Changes the first occurrence only. The check on the position catches a pattern that no longer
  // occurs in the written text, so a case cannot go on with an undamaged manifest.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  Manifest twice = sample();
  twice.entries.push_back(twice.entries[0]);
  Manifest samePosition = sample();
  // Position 000 is already taken by 000-ready.png. The names differ, so it is the shared number
  // that must be refused.
  samePosition.entries[0].frames.push_back({"000-final.png", kDigestA});
  // In the mask cases one number changes at a time: x 4090 with the sample's width of 30 would
  // reach 4120.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "baseline"},
      {"no version", replaced(R"("baseline":1,)", "")},
      {"another version", replaced(R"("baseline":1)", R"("baseline":2)")},
      {"unknown member", replaced(R"("masks":[])", R"("masks":[],"note":"x")")},
      {"repeated member", replaced(R"("baseline":1)", R"("baseline":1,"baseline":1)")},
      {"digest in capitals", replaced(kDigestB, std::string(64, 'B'))},
      {"short digest", replaced(kDigestB, "abc")},
      {"not a frame name", replaced("007-final.png", "../final.png")},
      {"mask of no size", replaced(R"("width":30)", R"("width":0)")},
      {"mask outside every image", replaced(R"("x":10)", R"("x":4090)")},
      {"key twice", writeManifest(twice)},
      {"position twice", writeManifest(samePosition)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodeManifest(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrBaseline));
  }
}

TEST(Manifest, EveryKeyHasAFolderOfItsOwn) {
  Key odd = desktop();
  // Slashes, leading dots, a space and a non-ASCII character must not reach the folder name in a
  // form that leaves the directory or hides the folder.
  odd.gameId = "../Lumen Reels/€";
  Key variant = desktop();
  variant.variant = "x";
  Key reduced = desktop();
  reduced.profile.reducedMotion = true;
  std::set<std::string> folders;
  for (const Key& k : {desktop(), phone(), odd, variant, reduced}) {
    const std::string f = folderOf(k);
    SCOPED_TRACE(f);
    EXPECT_EQ(f.find('/'), std::string::npos);
    EXPECT_NE(f.front(), '.');
    // The insertion reports false for a name already in the set, so two keys sharing a folder fail
    // here.
    EXPECT_TRUE(folders.insert(f).second);
  }
  // The empty variant leaves no doubled dash between base and 2024.
  EXPECT_TRUE(folderOf(desktop()).starts_with("lumen-reels-base-2024-desktop-1280-1280x720-"));
  EXPECT_EQ(folderOf(desktop()), folderOf(desktop()));
}

}  // namespace
