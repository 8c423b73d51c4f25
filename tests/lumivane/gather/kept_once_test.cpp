// The pictures a report keeps, once by their bytes: equal pictures of
// different outcomes share one file, a picture still linked to the
// outcome's own file becomes the report's, and a sparse picture stays sparse.
#include "lumivane/gather/kept_once.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;

struct Files {
  platform::TempDir tmp = platform::TempDir::create(platform::tempDirectory(), "kept-once-test-").value();
  std::string pool = tmp.path() + "/pool";
  Files() { fs::create_directory(pool); }
  // An outcome's copy with a screenshot and frames of the given bytes.
  std::string outcome(const std::string& name, const std::string& shot, const std::vector<std::string>& frames) {
    const std::string dir = tmp.path() + "/" + name;
    fs::create_directories(dir + "/frames");
    toolstest::writeFile(dir + "/screenshot.png", shot);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      toolstest::writeFile(dir + "/frames/" + std::to_string(i) + ".png", frames[i]);
    }
    return dir;
  }
};

ino_t inode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(KeptOnce, EqualPicturesShareOneFileAndKeepTheirBytes) {
  Files f;
  const std::string a = f.outcome("a", "final", {"loading", "reveal A"});
  const std::string b = f.outcome("b", "final", {"loading", "reveal B"});
  const lumivane::gather::KeptOnce pictures(f.pool);
  ASSERT_TRUE(pictures.keepPictures(a).has_value());
  ASSERT_TRUE(pictures.keepPictures(b).has_value());
  EXPECT_EQ(inode(a + "/screenshot.png"), inode(b + "/screenshot.png"));
  EXPECT_EQ(inode(a + "/frames/0.png"), inode(b + "/frames/0.png"));
  EXPECT_NE(inode(a + "/frames/1.png"), inode(b + "/frames/1.png"));
  EXPECT_EQ(toolstest::readFile(b + "/frames/0.png"), "loading");
  EXPECT_EQ(toolstest::readFile(b + "/frames/1.png"), "reveal B");
  for (const auto& path : {a + "/screenshot.png", b + "/frames/1.png"}) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644)) << path;
  }
  // Nothing is left beside the pictures.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(b + "/frames")) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(KeptOnce, APictureLinkedToTheOutcomesFileBecomesTheReports) {
  Files f;
  const std::string copy = f.outcome("copy", "final", {});
  // As the copy links a frame while it is judged: a sparse one, padded far
  // past its bytes.
  const std::string source = f.tmp.path() + "/source.png";
  toolstest::writeFile(source, "frame");
  fs::resize_file(source, 48 << 20);
  fs::create_hard_link(source, copy + "/frames/0.png");
  const lumivane::gather::KeptOnce pictures(f.pool);
  ASSERT_TRUE(pictures.keepPictures(copy).has_value());
  EXPECT_NE(inode(copy + "/frames/0.png"), inode(source));
  toolstest::writeFile(source, "changed at the source afterwards");
  EXPECT_EQ(toolstest::readFile(copy + "/frames/0.png").substr(0, 5), "frame");
  EXPECT_EQ(fs::file_size(copy + "/frames/0.png"), 48u << 20);
  struct stat st {};
  ASSERT_EQ(::stat((copy + "/frames/0.png").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the copy filled the holes";
}

}  // namespace
