// The frames lumivane-run keeps of each order, in the real browser: the
// fixture game, holding each result on screen for a moment, passes
// visual.presented on a desktop and on a phone under reduced motion; the
// same game with every element hidden fails it; a round longer than the cap
// keeps its first and last event frames and counts the rest; and a frame
// replaced after the run fails the binding when the result is verified.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/run/frame_recorder.hpp"
#include "platform/hash.hpp"
#include "platform/json_value.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using lumivane::report::OrderOutcome;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Long enough for a frame to be taken on a quiet machine before the next
// event begins; a frame taken later is only marked late.
constexpr const char* kHold = "150";

struct OrderSpec {
  std::string name;
  std::string frontend;  // folder under the batch root
  std::size_t events;
  bool phone;
};

const OrderSpec kOrders[] = {
    {"desktop", "game", 5, false},
    {"phone", "game", 5, true},
    {"hidden", "hidden", 5, false},
    {"long", "plain", lumivane::kEventFramesKept + 8, false},
};

// A copy of the fixture game; `edit` changes it before orders are built.
void copyGame(const std::string& to, const std::function<void(const std::string&)>& edit) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", to, fs::copy_options::recursive);
  edit(to);
}

void holdResults(const std::string& game) {
  std::string page = toolstest::readFile(game + "/index.html");
  const auto at = page.find("<html");
  ASSERT_NE(at, std::string::npos);
  page.insert(at + 5, std::string(" data-fixture-hold-ms=\"") + kHold + "\"");
  toolstest::writeFile(game + "/index.html", page);
}

class Batch {
 public:
  Batch() {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "frames-test-").value());
    // lumivane-run serves the frontend/ folder beside each order.
    copyGame(root() + "/game/frontend", holdResults);
    copyGame(root() + "/hidden/frontend", [](const std::string& g) {
      holdResults(g);
      std::ofstream(g + "/game.css", std::ios::app) << "\n* { visibility: hidden !important; }\n";
    });
    copyGame(root() + "/plain/frontend", [](const std::string&) {});
    for (const auto& o : kOrders) {
      const std::string book = root() + "/" + o.name + "-book.json";
      toolstest::writeFile(book, roundfixture::bookText(o.events));
      lumivane::workorder::Request req;
      req.frontendDir = root() + "/" + o.frontend + "/frontend";
      req.entry = "index.html";
      req.bookPath = book;
      req.scenario.inputs = roundfixture::sampleInputs();
      req.scenario.selection = roundfixture::sampleSelection();
      req.scenario.profile = roundfixture::sampleProfile();
      if (o.phone) {
        req.scenario.profile.name = "phone";
        req.scenario.profile.width = 390;
        req.scenario.profile.height = 844;
        req.scenario.profile.reducedMotion = true;
      }
      req.scenario.profile.actions = std::vector<std::string>{};
      req.timeoutMs = 60000;
      auto built = lumivane::workorder::buildWork(req);
      if (!built) throw std::runtime_error(built.error().text());
      const std::string path = root() + "/" + o.frontend + "/" + o.name + ".json";
      if (auto w = lumivane::workorder::writeWork(path, built->work); !w) throw std::runtime_error(w.error().text());
      paths_.push_back(path);
    }
    fs::create_directories(tmp());
  }

  const std::string& root() const { return dir_.path(); }
  std::string report() const { return root() + "/report"; }
  std::string order(const std::string& name) const { return report() + "/orders/" + name; }
  std::string tmp() const { return root() + "/tmp"; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  platform::TempDir dir_;
  std::vector<std::string> paths_;
};

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string differencesOf(const OrderOutcome& o) {
  std::string out;
  for (const auto& d : o.differences) out += d.check + ": " + d.text + "\n";
  return out;
}

TEST(Frames, KeptJudgedCappedAndBound) {
  Batch batch;
  toolstest::ScopedTmpdir privateTmp(batch.tmp());
  std::vector<std::string> args{"--jobs", "2", "--report", batch.report()};
  args.insert(args.end(), batch.paths().begin(), batch.paths().end());
  const auto run = toolstest::runTool("lumivane-run", args, batch.root());
  EXPECT_EQ(run.status, 1) << run.err;

  auto summary = lumivane::report::readSummary(toolstest::readFile(batch.report() + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << run.err;
  std::map<std::string, OrderOutcome> by;
  for (const auto& o : summary->orders) by[o.name] = o;

  for (const char* name : {"desktop", "phone", "long"}) {
    SCOPED_TRACE(name);
    const OrderOutcome& o = by[name];
    EXPECT_EQ(o.verdict, "passed") << o.error << differencesOf(o);
    EXPECT_THAT(toolstest::readFile(batch.order(name) + "/verdict.json"),
                HasSubstr(R"({"id":"visual.presented","status":"pass")"));

    // The trace lists exactly the files, with their digests, ready first
    // and the final screenshot last.
    auto trace = json::parseValueTree(toolstest::readFile(batch.order(name) + "/trace.json"));
    ASSERT_TRUE(trace.has_value());
    const auto& listed = view::array(*trace, "frames");
    const auto files = filesIn(batch.order(name) + "/frames");
    ASSERT_EQ(listed.size(), files.size());
    ASSERT_GE(files.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(view::text(listed[i], "name"), files[i]);
      EXPECT_EQ(view::text(listed[i], "sha256"),
                platform::sha256Hex(toolstest::readFile(batch.order(name) + "/frames/" + files[i])));
    }
    EXPECT_EQ(view::text(listed.front(), "kind"), "ready");
    EXPECT_EQ(view::text(listed.back(), "kind"), "final");
    EXPECT_EQ(toolstest::readFile(batch.order(name) + "/frames/" + files.back()),
              toolstest::readFile(batch.order(name) + "/screenshot.png"));

    // Every completed event has its frame or is counted as skipped.
    const std::size_t eventFrames = files.size() - 2;
    const std::string skipped = view::text(*trace, "framesSkipped");
    const std::size_t events = std::string(name) == "long" ? lumivane::kEventFramesKept + 8 : 5;
    EXPECT_EQ(eventFrames + std::stoul(skipped.empty() ? "0" : skipped), events);
    EXPECT_LE(eventFrames, lumivane::kEventFramesKept);
  }

  const OrderOutcome& hidden = by["hidden"];
  EXPECT_EQ(hidden.verdict, "failed") << hidden.error;
  EXPECT_EQ(hidden.failing, std::vector<std::string>{"visual.presented"}) << differencesOf(hidden);
  // Under load completions can share a frame, so the count is left out.
  EXPECT_THAT(differencesOf(hidden), HasSubstr("event frames differs perceptibly from the frame at adapter ready"));
  EXPECT_THAT(differencesOf(hidden), Not(HasSubstr("no difference that can be named")));

  // Verified later from the files, a replaced frame breaks the binding.
  const std::string desktop = batch.order("desktop");
  const std::vector<std::string> verify{"--run", desktop + "/run.json", "--text", batch.root() + "/game/desktop.json",
                                        desktop + "/result.json"};
  auto bound = toolstest::runTool("lumivane-verify", verify, batch.root());
  EXPECT_EQ(bound.status, 0) << bound.out << bound.err;
  const auto frames = filesIn(desktop + "/frames");
  fs::copy_file(desktop + "/frames/" + frames.back(), desktop + "/frames/" + frames[1],
                fs::copy_options::overwrite_existing);
  auto replaced = toolstest::runTool("lumivane-verify", verify, batch.root());
  EXPECT_EQ(replaced.status, 1);
  EXPECT_THAT(replaced.out, HasSubstr("frames: the run record names "));

  EXPECT_TRUE(filesIn(batch.tmp()).empty()) << "the runs left something in the temp dir";
}

}  // namespace
