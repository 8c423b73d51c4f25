// Every file a run record names, after one real run of the fixture game by
// lumivane-run: its folder handed on with one file taken away, replaced, or
// rewritten together with the records that name it, as a copy gone wrong or
// a hand covering its tracks leaves it. lumivane-verify --run and a
// gathering by lumivane-report each fail every such folder and name what is
// wrong; the folder as the run left it passes both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// The fixture game, one order of five events, run once.
class OneRun {
 public:
  OneRun() {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "bound-files-test-").value());
    fs::create_directories(tmp());
    // lumivane-run serves the frontend/ folder beside the order.
    order_.emplace(root(), "order", "index.html", nullptr, toolstest::FixtureGameOrder::Options{.events = 5});
    toolstest::ScopedTmpdir privateTmp(tmp());
    ran_ = toolstest::runTool("lumivane-run", {"--jobs", "1", "--report", root() + "/report", work()}, root());
  }

  const std::string& root() const { return dir_.path(); }
  std::string work() const { return order_->work(); }
  std::string outcome() const { return root() + "/report/orders/work"; }
  std::string tmp() const { return root() + "/tmp"; }
  const toolstest::Run& ran() const { return ran_; }

 private:
  platform::TempDir dir_;
  std::optional<toolstest::FixtureGameOrder> order_;
  toolstest::Run ran_;
};

std::vector<std::string> framesOf(const std::string& dir) {
  return lumivane::baseline::frameNamesIn(dir).value().value();
}

// result.json with its screenshot record changed by `edit`.
void editResult(const std::string& dir, const std::function<void(lumivane::File&)>& edit) {
  auto result = lumivane::verdict::decodeResult(toolstest::readFile(dir + "/result.json")).value();
  edit(result.screenshot);
  toolstest::writeFile(dir + "/result.json", lumivane::printResult(result));
}

// result.json's screenshot record made to name the screenshot.png that lies
// there, as the worker would have written it.
void resultNamesTheScreenshot(const std::string& dir) {
  const std::string shot = toolstest::readFile(dir + "/screenshot.png");
  editResult(dir, [&](lumivane::File& f) {
    f.bytes = static_cast<std::int64_t>(shot.size());
    f.sha256 = lumivane::Digest(shot);
  });
}

// run.json made anew from the files as they lie.
void rewriteRunRecord(const std::string& dir, const std::string& work) {
  const auto record = lumivane::verdict::runRecordOf(
      toolstest::readFile(work), toolstest::readFile(dir + "/result.json"),
      toolstest::readFile(dir + "/screenshot.png"), 0, lumivane::baseline::framesDigestIn(dir).value(),
      lumivane::verdict::kSteppedClock, lumivane::visual::amountsDigestIn(dir).value());
  toolstest::writeFile(dir + "/run.json", lumivane::verdict::writeRunRecord(record));
}

// A white picture the size of the run's screenshot.
std::string blankLike(const std::string& png) {
  auto image = lumivane::image::decodePNG(png).value();
  image.pixels.assign(image.pixels.size(), 255);
  return lumivane::image::encodePNG(image).value();
}

// The line of `check` in lumivane-verify's table, "" when there is none.
std::string lineOf(const std::string& table, const std::string& check) {
  const auto at = table.find("\n" + check + " ");
  if (at == std::string::npos) return "";
  return table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

TEST(BoundFiles, EveryNamedFileIsThereMatchesAndIsJudged) {
  OneRun run;
  ASSERT_EQ(run.ran().status, 0) << run.ran().err;
  const std::string work = run.work();

  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> change;
    const char* check;       // the check that fails; nullptr: the folder passes
    std::string difference;  // part of what it says differs
  };
  const std::vector<Case> cases = {
      {"the folder as the run left it", [](const std::string&) {}, nullptr, ""},
      {"the screenshot deleted", [](const std::string& d) { fs::remove(d + "/screenshot.png"); }, "binding.run",
       ", but there is no screenshot.png beside the result"},
      {"the amounts file deleted", [](const std::string& d) { fs::remove(d + "/amounts.json"); }, "binding.run",
       ", but there is no amounts.json beside the result"},
      {"a frame's reads left out of the amounts file",
       [](const std::string& d) {
         auto file = lumivane::visual::decodeAmountsFile(toolstest::readFile(d + "/amounts.json")).value();
         file.frames.erase(file.frames.begin());
         toolstest::writeFile(d + "/amounts.json", lumivane::visual::writeAmountsFile(file));
       },
       "binding.run", "amounts: the run record names "},
      {"a blank screenshot, every record rewritten",
       [&](const std::string& d) {
         const std::string blank = blankLike(toolstest::readFile(d + "/screenshot.png"));
         toolstest::writeFile(d + "/screenshot.png", blank);
         toolstest::writeFile(d + "/frames/" + framesOf(d).back(), blank);
         resultNamesTheScreenshot(d);
         rewriteRunRecord(d, work);
       },
       "visual.presented", "the final screenshot is almost one colour"},
      {"a 16-byte text file as the screenshot, every record rewritten",
       [&](const std::string& d) {
         toolstest::writeFile(d + "/screenshot.png", "not a picture.\n\n");
         resultNamesTheScreenshot(d);
         rewriteRunRecord(d, work);
       },
       "visual.presented", "the screenshot (screenshot.png) cannot be read as a PNG"},
      {"an event frame cut to half its bytes, the run record rewritten",
       [&](const std::string& d) {
         const std::string frame = d + "/frames/" + framesOf(d).at(3);
         fs::resize_file(frame, fs::file_size(frame) / 2);
         rewriteRunRecord(d, work);
       },
       "visual.presented", "cannot be read as a PNG"},
      {"the result's screenshot digest rewritten, the run record naming the new result",
       [&](const std::string& d) {
         const std::string screenshot =
             lumivane::verdict::decodeRunRecord(toolstest::readFile(d + "/run.json"))->screenshotSha256;
         editResult(d, [](lumivane::File& f) { f.sha256 = lumivane::Digest("another picture"); });
         rewriteRunRecord(d, work);
         // The record keeps naming the screenshot that lies there.
         EXPECT_EQ(lumivane::verdict::decodeRunRecord(toolstest::readFile(d + "/run.json"))->screenshotSha256,
                   screenshot);
       },
       "binding.run", "screenshot: the result names " + lumivane::Digest("another picture")},
      {"the result's screenshot size rewritten, the run record naming the new result",
       [&](const std::string& d) {
         editResult(d, [](lumivane::File& f) { f.bytes += 1; });
         rewriteRunRecord(d, work);
       },
       "binding.run", " bytes, screenshot.png holds "},
      {"the run record's runtime rewritten",
       [](const std::string& d) {
         auto record = lumivane::verdict::decodeRunRecord(toolstest::readFile(d + "/run.json")).value();
         record.runtime = "Chrome/1.0";
         toolstest::writeFile(d + "/run.json", lumivane::verdict::writeRunRecord(record));
       },
       "binding.run", "runtime: the run record names \"Chrome/1.0\", the result names \"Chrome/"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string dir = run.root() + "/cases/" + std::to_string(i);
    fs::create_directories(fs::path(dir).parent_path());
    fs::copy(run.outcome(), dir, fs::copy_options::recursive);
    fs::remove(dir + "/verdict.json");
    c.change(dir);

    auto verified = toolstest::runTool("lumivane-verify",
                                       {"--text", "--run", dir + "/run.json", work, dir + "/result.json"}, run.root());
    auto gathered = toolstest::runTool(
        "lumivane-report", {"--out", run.root() + "/gathered-" + std::to_string(i), "--orders", work, dir}, run.root());
    auto summary = lumivane::report::readSummary(
        toolstest::readFile(run.root() + "/gathered-" + std::to_string(i) + "/summary.json"));
    ASSERT_TRUE(summary.has_value()) << gathered.err;
    ASSERT_EQ(summary->orders.size(), 1u);
    const auto& order = summary->orders.front();
    if (c.check == nullptr) {
      EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
      EXPECT_EQ(gathered.status, 0) << gathered.err;
      EXPECT_EQ(order.verdict, "passed") << order.error;
      continue;
    }
    EXPECT_EQ(verified.status, 1) << verified.out << verified.err;
    EXPECT_THAT(lineOf(verified.out, c.check), HasSubstr(" fail ")) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr(c.difference)) << verified.out;

    EXPECT_EQ(gathered.status, 1) << gathered.err;
    EXPECT_EQ(order.verdict, "failed") << order.error;
    EXPECT_THAT(order.failing, Contains(std::string(c.check)));
    std::string said;
    for (const auto& d : order.differences) said += d.check + ": " + d.text + "\n";
    EXPECT_THAT(said, HasSubstr(c.difference));
  }
  EXPECT_TRUE(fs::is_empty(run.tmp())) << "the run left something in the temp dir";
}

}  // namespace
