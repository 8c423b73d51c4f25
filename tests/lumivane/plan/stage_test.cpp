// A plan staged for a cluster's Indexed Job: the layout a pod mounts, the
// index naming each index's order and digest, one front end for every
// order (hard links where the source allows, copies otherwise), and the
// folders staging refuses; and lumivane-plan --stage as a command.
#include "lumivane/plan/stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/hash.hpp"
#include "support/plan_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lumivane::plan::OrderToStage;
using lumivane::plan::StageDir;
using ::testing::HasSubstr;

// Lays out small plans as stage folders and checks the result on disk: names, bytes, digests,
// permission bits, and whether a front-end file shares its inode with the source. The fixture
// first makes a plan in out/, then opens the stage folder, which is where unsuitable folders are
// refused, and then writes the front end, orders and index into it. Files are examined with lstat,
// so a symbolic link would show up as itself instead of as its target. The last test takes the
// same path through the command-line program.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Lists one level only and returns a set, because directory iteration has no defined order.
std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A plan of three books on two profiles (six orders) in out/, and its
// orders as lumivane-plan stages them.
struct StageSpace : plantest::PlanSpace {
  // Filled by makePlan(), which must run before orders() or stageAll(); until then there are no
  // orders to stage.
  lumivane::plan::Planned planned;

  // The books are picked so that each gets chosen: book 3 covers the event types, book 2 has the
  // largest payout, and book 1 is the earliest with the fewest events. Three books on two profiles
  // give the six orders the tests count on.
  StageSpace() {
    auto phone = release.profiles[0];
    phone.name = "phone";
    phone.width = 390;
    phone.height = 844;
    release.profiles.push_back(phone);
    writeLibrary(plantest::libraryText({{1, 0, {"a"}}, {2, 5000, {"b"}}, {3, 0, {"a", "b", "c"}}}));
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, and
  // the calling test goes on with an empty plan.
  void makePlan() {
    auto p = plan();
    ASSERT_TRUE(p.has_value()) << p.error().text();
    planned = std::move(*p);
  }
  // Flattens the plan book by book and, within a book, profile by profile; the position in this
  // list is the index the order gets in the stage. The name is the file name without its
  // extension, so orders/base-book1-phone.json becomes base-book1-phone.
  std::vector<OrderToStage> orders() const {
    std::vector<OrderToStage> out;
    for (const auto& b : planned.plan.books) {
      for (const auto& o : b.orders) out.push_back({fs::path(o).stem().string(), tmp.path() + "/out/" + o});
    }
    return out;
  }
  std::string stage() const { return tmp.path() + "/stage"; }
  // Opening comes first and is given the plan's folder and the front end as places the stage may
  // not overlap. Writing then uses the file list taken when the plan was made, not a new listing.
  platform::Result<lumivane::plan::Staged> stageAll() const {
    LV_ASSIGN_OR_RETURN(auto dir, StageDir::open(stage(), {tmp.path() + "/out", front}));
    return dir.write(front, planned.frontend, orders());
  }
};

TEST(Stage, EachIndexHoldsItsOrderAndTheIndexNamesItsNameAndDigest) {
  StageSpace space;
  space.makePlan();
  const auto orders = space.orders();
  ASSERT_EQ(orders.size(), 6u);
  auto staged = space.stageAll();
  ASSERT_TRUE(staged.has_value()) << staged.error().text();

  const std::string s = space.stage();
  // An exact comparison, so a leftover temporary file would fail it as well.
  EXPECT_EQ(entriesOf(s), (std::set<std::string>{"frontend", "index.json", "orders"}));
  std::set<std::string> indexes;
  // Folder names are bare decimal numbers, 0 to 5 here, without padding.
  for (std::size_t i = 0; i < orders.size(); ++i) indexes.insert(std::to_string(i));
  EXPECT_EQ(entriesOf(s + "/orders"), indexes);

  lumivane::plan::StageIndex index;
  const std::string indexText = toolstest::readFile(s + "/index.json");
  // Refusing unknown fields makes the test fail if the file holds anything that StageIndex does
  // not declare.
  ASSERT_TRUE(platform::json::readRecord(indexText, index, platform::json::Unknown::Refuse).has_value()) << indexText;
  EXPECT_EQ(indexText, lumivane::plan::encodeStageIndex(staged->index));
  ASSERT_EQ(index.orders.size(), orders.size());
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(orders[i].name);
    const std::string folder = s + "/orders/" + std::to_string(i);
    // Nothing but the order: the front end is mounted from frontend/.
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"work.json"});
    const std::string bytes = toolstest::readFile(folder + "/work.json");
    EXPECT_EQ(bytes, toolstest::readFile(orders[i].path)) << "index " << i << " holds the plan's order " << i;
    EXPECT_EQ(index.orders[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(index.orders[i].name, orders[i].name);
    // The digest is computed from the staged copy as read back, so it vouches for the bytes a pod
    // will see.
    EXPECT_EQ(index.orders[i].workSha256, platform::sha256Hex(bytes));
    // The pods run as a user of their own.
    EXPECT_EQ(statOf(folder).st_mode & 07777, 0755u);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear too. Others need read permission on the file, and read and search permission on the
    // folder.
    EXPECT_EQ(statOf(folder + "/work.json").st_mode & 07777, 0644u);
  }
  EXPECT_EQ(statOf(s + "/index.json").st_mode & 07777, 0644u);
}

// The names read back from index.json are the plan's, for the paths a
// shell glob gives (relative or not); an order whose bytes are not the ones
// the index names, or a path the stage did not lay out, gets none.
TEST(Stage, StagedOrdersAreNamedAsTheIndexNamesThem) {
  StageSpace space;
  space.makePlan();
  ASSERT_TRUE(space.stageAll().has_value());
  const auto orders = space.orders();
  const std::string s = space.stage();
  // Index 1 still has its entry and its place, but its bytes no longer match the recorded digest.
  toolstest::writeFile(s + "/orders/1/work.json", "{\"changed\":true}");
  // The folder 01 holds exactly the bytes of order 0, so only its spelling sets it apart: a number
  // with a leading zero is not a name the stage gives.
  fs::create_directories(s + "/orders/01");
  toolstest::writeFile(s + "/orders/01/work.json", toolstest::readFile(s + "/orders/0/work.json"));
  // Here the layout and the bytes are right, but no index.json lies above them to give a name.
  fs::create_directories(space.tmp.path() + "/loose/orders/0");
  toolstest::writeFile(space.tmp.path() + "/loose/orders/0/work.json", toolstest::readFile(s + "/orders/0/work.json"));

  // The second path reaches order 2 by way of dot segments and must still be named. The last one
  // is the plan's own file in out/, which is not in a stage.
  const std::vector<std::string> paths = {s + "/orders/0/work.json",
                                          s + "/orders/./2/../2/work.json",
                                          s + "/orders/1/work.json",
                                          s + "/orders/01/work.json",
                                          space.tmp.path() + "/loose/orders/0/work.json",
                                          orders[3].path};
  // The result keeps one entry per path, in the order asked, with an empty text where no name is
  // found, so callers can match names to paths by position.
  const std::vector<std::string> want = {orders[0].name, orders[2].name, "", "", "", ""};
  EXPECT_EQ(lumivane::plan::stagedOrderNames(paths), want);
}

TEST(Stage, TheFrontEndIsStagedOnceLinkedWhereReadableAndCopiedElse) {
  StageSpace space;
  // Private to its owner: a link would leave it unreadable to the pods.
  ASSERT_EQ(::chmod((space.front + "/js/app.js").c_str(), 0600), 0);
  space.makePlan();
  auto staged = space.stageAll();
  ASSERT_TRUE(staged.has_value()) << staged.error().text();
  // Each listed file is counted once, either as a link or as a copy.
  EXPECT_EQ(staged->linked + staged->copied, space.planned.frontend.files.size());

  const std::string frontend = space.stage() + "/frontend";
  std::set<std::string> listed, found;
  for (const auto& f : space.planned.frontend.files) listed.insert(f.path);
  for (const auto& e : fs::recursive_directory_iterator(frontend)) {
    // Directories are skipped because the plan lists files only; paths are taken relative to the
    // staged root to match that list.
    if (!e.is_directory()) found.insert(fs::relative(e.path(), frontend).string());
  }
  EXPECT_EQ(found, listed);

  struct Case {
    const char* file;
    bool linked;
  } cases[] = {{"index.html", true}, {"Style sheet.css", true}, {"js/app.js", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto source = statOf(space.front + "/" + c.file);
    const auto copy = statOf(frontend + "/" + c.file);
    EXPECT_EQ(toolstest::readFile(frontend + "/" + c.file), toolstest::readFile(space.front + "/" + c.file));
    // Inode numbers are unique only within one device, so both must agree before two names count
    // as the same file.
    EXPECT_EQ(copy.st_ino == source.st_ino && copy.st_dev == source.st_dev, c.linked);
    if (!c.linked) {
      // The copy gets a mode of its own: the source is 0600, and carrying that over would leave
      // the copy as unreadable as a link.
      EXPECT_EQ(copy.st_mode & 07777, 0644u);
    }
  }
  // Only js/app.js was made private, so a second copy would mean that a readable file was not
  // linked.
  EXPECT_EQ(staged->copied, 1u);
  EXPECT_EQ(statOf(frontend + "/js").st_mode & 07777, 0755u);
}

// No plan is made in these cases, so out/ need not exist: overlap is judged from the paths alone.
TEST(Stage, RefusesAFolderThatIsNotNewAndEmptyOrOverlapsItsInputs) {
  struct Case {
    const char* name;
    std::function<std::string(StageSpace&)> prepare;  // gives the stage folder
    const char* says;
  };
  const Case cases[] = {
      {"a folder holding a file",
       [](StageSpace& s) {
         fs::create_directories(s.stage());
         toolstest::writeFile(s.stage() + "/old", "x");
         return s.stage();
       },
       "already holds files"},
      {"a folder holding an empty folder",
       [](StageSpace& s) {
         // Even an empty subfolder counts as content, since the stage must start out with nothing
         // in it.
         fs::create_directories(s.stage() + "/orders");
         return s.stage();
       },
       "already holds files"},
      {"a link to an empty folder",
       [](StageSpace& s) {
         fs::create_directories(s.tmp.path() + "/elsewhere");
         fs::create_directory_symlink(s.tmp.path() + "/elsewhere", s.stage());
         return s.stage();
       },
       "a symbolic link"},
      {"a link named with a trailing slash",
       [](StageSpace& s) {
         fs::create_directories(s.tmp.path() + "/elsewhere");
         fs::create_directory_symlink(s.tmp.path() + "/elsewhere", s.stage());
         // With a trailing slash, the system resolves the link and reports the folder behind it,
         // so the link is noticed only if the slash is dealt with first.
         return s.stage() + "/";
       },
       "a symbolic link"},
      {"a file",
       [](StageSpace& s) {
         toolstest::writeFile(s.stage(), "x");
         return s.stage();
       },
       "not a directory"},
      {"inside the plan's folder", [](StageSpace& s) { return s.tmp.path() + "/out/stage"; }, "overlaps "},
      {"the plan's folder itself", [](StageSpace& s) { return s.tmp.path() + "/out"; }, "overlaps "},
      {"inside the front end", [](StageSpace& s) { return s.front + "/stage"; }, "overlaps "},
      {"holding the front end", [](StageSpace& s) { return s.tmp.path(); }, "overlaps "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageSpace space;
    const std::string dir = c.prepare(space);
    // Taken before opening, and only for a real directory; for a missing path, a file or a link
    // the set stays empty and the later comparison is skipped.
    const auto before =
        fs::exists(dir) && !fs::is_symlink(dir) && fs::is_directory(dir) ? entriesOf(dir) : std::set<std::string>{};
    auto opened = StageDir::open(dir, {space.tmp.path() + "/out", space.front});
    ASSERT_FALSE(opened.has_value());
    EXPECT_THAT(opened.error().text(), HasSubstr(c.says));
    if (!before.empty()) {
      EXPECT_EQ(entriesOf(dir), before) << "a refused folder is left as it was";
    }
  }
}

// The orders name the front end by digest: a file that changed after the
// plan listed it would fail every pod, so it fails the staging instead.
TEST(Stage, RefusesAFrontEndThatChangedSinceThePlan) {
  StageSpace space;
  space.makePlan();
  // The change must come after makePlan(), so that the plan's list still holds the digest of the
  // old content.
  toolstest::writeFile(space.front + "/js/app.js", "globalThis.x = 2;\n");
  auto staged = space.stageAll();
  ASSERT_FALSE(staged.has_value());
  EXPECT_THAT(staged.error().text(), HasSubstr("js/app.js: changed since the plan listed it"));
  // The index must not exist after a failed staging, so its presence can be taken as the sign of a
  // complete stage.
  EXPECT_FALSE(fs::exists(space.stage() + "/index.json"));
}

TEST(Stage, ProgramStagesAfterPlanningAndRefusesBeforeIt) {
  StageSpace space;
  const std::string release = space.tmp.path() + "/release.json";
  toolstest::writeFile(release, platform::json::writeRecord(space.release, platform::json::AbsentList::Null));
  const std::string out = space.tmp.path() + "/out";
  const auto run = toolstest::runTool("lumivane-plan", {"--release", release, "--out", out, "--stage", space.stage()},
                                      space.tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("6 orders staged in " + space.stage()));
  lumivane::plan::StageIndex index;
  ASSERT_TRUE(platform::json::readRecord(toolstest::readFile(space.stage() + "/index.json"), index,
                                         platform::json::Unknown::Refuse)
                  .has_value());
  lumivane::plan::Plan plan;
  ASSERT_TRUE(platform::json::readRecord(toolstest::readFile(out + "/plan.json"), plan, platform::json::Unknown::Refuse)
                  .has_value());
  ASSERT_EQ(index.orders.size(), 6u);
  // Ties index 0 to the first order of the first book in plan.json, so a Job's index can be traced
  // back to the plan.
  EXPECT_EQ(index.orders[0].name + ".json", fs::path(plan.books[0].orders[0]).filename().string());

  // A stage folder already used is refused before a new plan is written.
  const std::string again = space.tmp.path() + "/again";
  // The output folder is new, which leaves the used stage folder as the only ground for refusal.
  const auto refused = toolstest::runTool(
      "lumivane-plan", {"--release", release, "--out", again, "--stage", space.stage()}, space.tmp.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("lumivane-plan: stage " + space.stage() + ": already holds files"));
  EXPECT_FALSE(fs::exists(again + "/plan.json"));
}

}  // namespace
