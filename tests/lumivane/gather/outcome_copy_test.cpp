// An outcome's files come from another machine: each is copied only when it
// is a regular file inside the outcome's folder and within its cap, and
// anything else is refused by name, without blocking on what it opens.
#include "lumivane/gather/outcome_copy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "lumivane/verdict/run_record.hpp"
#include "lumivane/work/types.hpp"
#include "platform/hash.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each row checks both the refusals and the files that arrived, so a file that is refused and yet
// copied still fails its row.
struct Case {
  const char* name;
  // Lays out the outcome in `from`; `outside` is a folder beside it.
  std::function<void(const std::string& from, const std::string& outside)> layout;
  const char* refused;  // a substring of the one refusal, or nullptr for none
  // Paths are relative to the copy and must be listed in sorted order, because the names found
  // there are sorted before the two lists are compared.
  std::vector<std::string> copied;
};

// A run record naming a result, a screenshot and frames (by digests the
// binding checks later; only their being there matters to the copy).
std::string recordNamingAll() {
  // The digests are of these words, not of the "{}" and "png" the rows write, so a copy that
  // compared digests with the files would fail the rows that use this record.
  lumivane::verdict::RunRecord r;
  r.workSha256 = platform::sha256Hex("work");
  r.resultSha256 = platform::sha256Hex("result");
  r.screenshotSha256 = platform::sha256Hex("screenshot");
  r.framesSha256 = platform::sha256Hex("frames");
  return lumivane::verdict::writeRunRecord(r);
}

TEST(CopyOutcome, CopiesRegularFilesInsideAndRefusesTheRest) {
  // Two kinds of row: up to the plain files they write a run record, and from the inside link on
  // they leave it out except for the oversized one. A missing record is no refusal in itself, as
  // the inside link's row shows by expecting none.
  const Case cases[] = {
      {"every file the record names is there",
       [](const std::string& from, const std::string&) {
         toolstest::writeFile(from + "/run.json", recordNamingAll());
         toolstest::writeFile(from + "/result.json", "{}");
         toolstest::writeFile(from + "/screenshot.png", "png");
         fs::create_directory(from + "/frames");
         toolstest::writeFile(from + "/frames/f.png", "png");
       },
       nullptr,
       {"frames/f.png", "result.json", "run.json", "screenshot.png"}},
      {"the record uploaded before the screenshot: what is there is copied, the binding judges it",
       [](const std::string& from, const std::string&) {
         // The record names a screenshot that is never written. The row expects no refusal, so a
         // named file that is absent must stay apart from one that is there and cannot be taken.
         toolstest::writeFile(from + "/run.json", recordNamingAll());
         toolstest::writeFile(from + "/result.json", "{}");
         fs::create_directory(from + "/frames");
         toolstest::writeFile(from + "/frames/f.png", "png");
       },
       nullptr,
       {"frames/f.png", "result.json", "run.json"}},
      {"the record without its result",
       [](const std::string& from, const std::string&) {
         toolstest::writeFile(from + "/run.json", recordNamingAll());
         toolstest::writeFile(from + "/screenshot.png", "png");
         fs::create_directory(from + "/frames");
         toolstest::writeFile(from + "/frames/f.png", "png");
       },
       nullptr,
       {"frames/f.png", "run.json", "screenshot.png"}},
      {"the record without its frames",
       [](const std::string& from, const std::string&) {
         toolstest::writeFile(from + "/run.json", recordNamingAll());
         toolstest::writeFile(from + "/result.json", "{}");
         toolstest::writeFile(from + "/screenshot.png", "png");
       },
       nullptr,
       {"result.json", "run.json", "screenshot.png"}},
      {"a named screenshot refused is named once, for why it was refused",
       [](const std::string& from, const std::string& outside) {
         toolstest::writeFile(from + "/run.json", recordNamingAll());
         toolstest::writeFile(from + "/result.json", "{}");
         fs::create_directory(from + "/frames");
         toolstest::writeFile(from + "/frames/f.png", "png");
         // The target really exists, so the refusal has to come from where the link leads and not
         // from a dangling link. The record names this screenshot too, and still only one refusal
         // may come back.
         toolstest::writeFile(outside + "/shot.png", "png");
         fs::create_symlink(outside + "/shot.png", from + "/screenshot.png");
       },
       "screenshot.png: not inside the outcome's folder",
       {"frames/f.png", "result.json", "run.json"}},
      {"plain files and frames are copied",
       [](const std::string& from, const std::string&) {
         // An empty object names no files, yet the result and the frame are expected in the copy:
         // what is copied goes by what lies in the folder.
         toolstest::writeFile(from + "/run.json", "{}");
         toolstest::writeFile(from + "/result.json", "{}");
         fs::create_directory(from + "/frames");
         toolstest::writeFile(from + "/frames/f.png", "png");
       },
       nullptr,
       {"frames/f.png", "result.json", "run.json"}},
      {"a link that stays inside is read as its target",
       [](const std::string& from, const std::string&) {
         // The target's own name is missing from the expected list, so a file of an unknown name
         // is left behind without a refusal. The result must arrive as a real file: the relative
         // link, recreated in the copy, would dangle there and the walk below would skip it.
         toolstest::writeFile(from + "/kept.json", "{}");
         fs::create_symlink("kept.json", from + "/result.json");
       },
       nullptr,
       {"result.json"}},
      {"a link to a file elsewhere",
       [](const std::string& from, const std::string& outside) {
         toolstest::writeFile(outside + "/secret", "x");
         fs::create_symlink(outside + "/secret", from + "/result.json");
       },
       "result.json: not inside the outcome's folder",
       {}},
      {"a frames folder that is a link elsewhere",
       [](const std::string& from, const std::string& outside) {
         // The folder behind the link holds a picture, so an empty copy shows that nothing was
         // read through it. The refusal names the folder once, not its pictures.
         toolstest::writeFile(outside + "/f.png", "png");
         fs::create_directory_symlink(outside, from + "/frames");
       },
       "frames: not inside the outcome's folder",
       {}},
      {"a FIFO in place of the result, which must not block the copy",
       [](const std::string& from, const std::string&) { ::mkfifo((from + "/result.json").c_str(), 0600); },
       "result.json: not a regular file",
       {}},
      {"a folder in place of the trace",
       [](const std::string& from, const std::string&) { fs::create_directory(from + "/trace.json"); },
       "trace.json: not a regular file",
       {}},
      {"a run record over the worker's cap",
       [](const std::string& from, const std::string&) {
         // One byte past the cap, so a check that is off by one lets this file through and fails
         // the row.
         toolstest::writeFile(from + "/run.json", std::string(lumivane::MaxWorkBytes + 1, ' '));
       },
       "run.json: over",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tmp = platform::TempDir::create(platform::tempDirectory(), "outcome-copy-test-").value();
    // The three folders are siblings, which puts `outside` beyond the outcome while links can
    // still reach it. A fresh parent for each row keeps one layout's files out of the next.
    const std::string from = tmp.path() + "/outcome", to = tmp.path() + "/copy", outside = tmp.path() + "/outside";
    for (const auto& d : {from, to, outside}) fs::create_directory(d);
    c.layout(from, outside);

    auto refused = lumivane::gather::copyOutcome(from, to);
    // A refused file is not a failed call: the refusals are the value, and the error is kept for
    // the copy as a whole. A failure here ends the test, so later rows do not run.
    ASSERT_TRUE(refused.has_value()) << refused.error().text();
    if (c.refused == nullptr) {
      EXPECT_THAT(*refused, IsEmpty());
    } else {
      // ElementsAre with one matcher demands exactly one refusal, so a second one for the same
      // file fails too.
      EXPECT_THAT(*refused, ElementsAre(HasSubstr(c.refused)));
    }
    std::vector<std::string> copied;
    for (const auto& e : fs::recursive_directory_iterator(to)) {
      // Folders such as frames are walked into but not listed. The check follows links, so a link
      // would count only if its target were a regular file.
      if (!e.is_regular_file()) continue;
      const std::string name = fs::relative(e.path(), to).string();
      copied.push_back(name);
      // Copies are the team's to read; frames may still be the outcome's own files.
      if (!name.starts_with("frames/")) EXPECT_EQ(fs::status(e.path()).permissions(), fs::perms(0644)) << name;
    }
    // Directory iteration has no defined order, so without sorting the comparison could fail on
    // some file systems.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, c.copied);
  }
}

}  // namespace
