// lumivane-plan in-process on small generated libraries: each selection
// rule and what the plan says about it, malformed lines and weights rows,
// zstd and plain input, determinism, and orders the worker accepts; and the
// built program's exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "lumivane/work/types.hpp"
#include "releaseqa/book_reading.hpp"
#include "support/plan_fixture.hpp"

namespace {

using plantest::BookSpec;
using ::testing::HasSubstr;

// Drives the planner in-process, through a fixture that writes a library, a release and options
// into a temporary folder, and checks the returned plan, the files it writes, or both. The
// table-driven test pairs small hand-written libraries with the reasons expected for each listed
// book; the other tests mostly generate a uniform library and change one thing, such as seed,
// weights, compression or profiles. Each planning run gets an output folder of its own, because a
// folder that already holds files is refused. The last test runs the built program instead and
// looks at its exit status and output.
struct RuleCase {
  const char* name;
  std::vector<BookSpec> books;
  std::vector<std::int64_t> tiers;
  std::int64_t costX100;
  // book id -> a text its reasons must contain ("(not chosen)" for none)
  std::vector<std::pair<std::string, std::string>> expect;
};

// Expectations are matched as pieces of a book's joined reasons, so a book may have further
// reasons and may be listed twice. Event counts include the closing finalWin that the fixture
// adds: four "a" events are expected as "most events (5)", one as "fewest events (2)".
TEST(Plan, EachRuleChoosesItsBooksAndSaysWhy) {
  const std::vector<std::int64_t> defaults = lumivane::plan::kDefaultTiersX100;
  // Payouts and costs are in hundredths, and a tier is payout over cost. At cost 100, a payout of
  // 499 is 4.99x and stays in 1x to 5x, while 500 opens 5x to 20x, so lower bounds are inclusive.
  // At cost 200, a payout of 150 is only 0.75x and 250 is 1.25x. With the single tier 1000, the
  // boundary is 10x: 999 falls under it and 1000 reaches it.
  const RuleCase cases[] = {
      {"one book covers every type; the partial ones stay out",
       {{1, 0, {"a"}}, {2, 0, {"b"}}, {3, 0, {"a", "b", "c"}}, {4, 0, {"b"}}},
       defaults,
       100,
       {{"3", "covers event types: a, b, c, finalWin;"}, {"2", "(not chosen)"}, {"4", "(not chosen)"}}},
      {"greedy cover takes a second book for what the first lacks",
       {{1, 0, {"a", "b", "c"}}, {2, 0, {"c", "d"}}, {3, 0, {"d", "d"}}},
       defaults,
       100,
       {{"1", "covers event types: a, b, c, finalWin;"}, {"2", "covers event types: d;"}, {"3", "(not chosen)"}}},
      {"extremes: largest payout, most and fewest events, the earliest on a tie",
       {{1, 0, {"a", "a"}}, {2, 9000, {"a"}}, {3, 9000, {"a"}}, {4, 300, {"a", "a", "a", "a"}}, {5, 0, {"a", "a"}}},
       defaults,
       100,
       {{"2", "largest payout"}, {"4", "most events (5)"}, {"2", "fewest events (2)"}, {"3", "(not chosen)"}}},
      {"one book per tier, an already chosen book standing in where it can",
       {{1, 50, {"a"}},
        {2, 100, {"a"}},
        {3, 499, {"a"}},
        {4, 500, {"a"}},
        {5, 1999, {"a"}},
        {6, 10000, {"a"}},
        {7, 0, {"a"}},
        {8, 0, {"a"}},
        {9, 2000, {"a"}}},
       defaults,
       100,
       {{"1", "payout tier under 1x"},
        {"2", "payout tier 1x to 5x"},
        {"3", "(not chosen)"},
        {"4", "payout tier 5x to 20x"},
        {"6", "largest payout;payout tier 100x and over"},
        {"7", "payout tier 0"},
        {"8", "(not chosen)"},
        {"9", "payout tier 20x to 100x"}}},
      {"tiers are multiples of the cost",
       {{1, 150, {"a"}}, {2, 250, {"a"}}},
       defaults,
       200,
       {{"1", "payout tier under 1x"}, {"2", "payout tier 1x to 5x"}}},
      {"settable tiers",
       {{1, 999, {"a"}}, {2, 1000, {"a"}}, {3, 5, {"a"}}},
       {1000},
       100,
       {{"1", "payout tier under 10x"}, {"2", "payout tier 10x and over"}, {"3", "(not chosen)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh space for each case keeps one case's cost, tiers and output folder from reaching the
    // next.
    plantest::PlanSpace space;
    space.writeLibrary(plantest::libraryText(c.books));
    // The release holds the cost as decimal text, hence the conversion, while the tiers are plain
    // integers in the options.
    space.release.modes[0].costX100 = std::to_string(c.costX100);
    space.options.tiersX100 = c.tiers;
    auto planned = space.plan();
    ASSERT_TRUE(planned.has_value()) << planned.error().text();
    // A book missing from the plan yields "(not chosen)", so choice and refusal go through the
    // same comparison.
    for (const auto& [id, text] : c.expect) EXPECT_THAT(plantest::reasonsOf(planned->plan, id), HasSubstr(text)) << id;
    EXPECT_EQ(planned->plan.malformedTotal, 0);
    const auto& cov = planned->plan.coverage.at(0);
    // Covered must equal present, not some fixed total: in the first case each book pays 0, so no
    // book could be chosen for a higher tier, and the equality must still hold.
    EXPECT_EQ(cov.eventTypes, cov.eventTypesCovered);
    EXPECT_EQ(cov.tiers, cov.tiersCovered);
  }
}

// Ids run from 1 without gaps, so book k is at position k - 1, which the order test relies on.
// Payouts cycle through 0, 40, up to 240: book 10 pays 3 * 40 = 120 and book 20 pays 6 * 40 = 240.
// With one event type throughout, the other rules need only a few books and leave plenty for the
// sample.
std::vector<BookSpec> manyBooks(std::size_t n) {
  std::vector<BookSpec> books;
  for (std::uint64_t i = 1; i <= n; ++i) books.push_back({i, static_cast<std::int64_t>(i % 7) * 40, {"a"}});
  return books;
}

// Collects into a set, so two samples compare by which books were drawn, not by the order in which
// the plan lists them.
std::set<std::string> sampled(const lumivane::plan::Plan& plan) {
  std::set<std::string> ids;
  for (const auto& b : plan.books) {
    for (const auto& r : b.reasons) {
      if (r.starts_with("random sample")) ids.insert(b.bookId);
    }
  }
  return ids;
}

TEST(Plan, SampleIsSeededFurtherAndTheSamePlanByteForByte) {
  plantest::PlanSpace space;
  space.writeLibrary(plantest::libraryText(manyBooks(60)));
  space.options.sample = 4;
  space.options.seed = 11;
  // Same library, options and seed, but two folders; only the folder differs, so it must not show
  // in the plan's bytes.
  auto a = space.plan("a");
  auto b = space.plan("b");
  ASSERT_TRUE(a.has_value() && b.has_value());
  const std::string planA = toolstest::readFile(space.tmp.path() + "/a/plan.json");
  EXPECT_EQ(planA, toolstest::readFile(space.tmp.path() + "/b/plan.json"));
  // The file on disk must also be the encoding of the plan handed back, so callers can use either
  // one.
  EXPECT_EQ(planA, lumivane::plan::encodePlan(a->plan));
  for (const auto& book : a->plan.books) {
    // Order paths are relative to the output folder, which lets one list address both runs.
    for (const auto& order : book.orders) {
      EXPECT_EQ(toolstest::readFile(space.tmp.path() + "/a/" + order),
                toolstest::readFile(space.tmp.path() + "/b/" + order));
    }
  }
  // Four further rounds, none of them already chosen by another rule.
  const auto drawn = sampled(a->plan);
  EXPECT_EQ(drawn.size(), 4u);
  // A single reason means that the sample alone brought the book in; a second reason would show
  // that a draw was spent on a book another rule had already taken.
  for (const auto& id : drawn) EXPECT_EQ(plantest::bookOf(a->plan, id)->reasons.size(), 1u) << id;

  // Only the seed changes here, so a different sample can come from nothing else.
  space.options.seed = 12;
  auto c = space.plan("c");
  ASSERT_TRUE(c.has_value());
  EXPECT_NE(sampled(c->plan), drawn);
}

TEST(Plan, WeightsDrawByWeightAndGiveTheReturnToPlayer) {
  plantest::PlanSpace space;
  space.writeLibrary(plantest::libraryText(manyBooks(40)));
  // Only books 10 and 20 can be drawn; the return is their weighted mean
  // payout over the cost: (1*120 + 3*240) / (4 * 100).
  std::string csv = "id,weight,payoutMultiplier\n";
  // A book without a row counts as malformed, so undrawable books get weight 0 instead of being
  // left out. The payout column repeats the formula of manyBooks, since a row that disagrees with
  // its book is reported too.
  for (int i = 1; i <= 40; ++i) {
    csv += std::to_string(i) + "," + (i == 10 ? "1" : i == 20 ? "3" : "0") + "," + std::to_string((i % 7) * 40) + "\n";
  }
  toolstest::writeFile(space.tmp.path() + "/weights.csv", csv);
  space.release.modes[0].weights = "weights.csv";
  // More draws are asked for than there are books with weight, and zero-weight books still must
  // not fill the gap.
  space.options.sample = 5;
  auto planned = space.plan();
  ASSERT_TRUE(planned.has_value()) << planned.error().text();
  for (const auto& id : sampled(planned->plan)) EXPECT_TRUE(id == "10" || id == "20") << id;
  const auto& lib = planned->plan.library.at(0);
  EXPECT_EQ(lib.totalWeight, "4");
  // (120 + 720) / 400 = 2.1, written with six decimals as text.
  EXPECT_EQ(lib.rtp, "2.100000");
  // Book 1 has weight 0 and is in the plan all the same: weights restrict the random draw, not the
  // other rules.
  EXPECT_EQ(plantest::bookOf(planned->plan, "1")->weight, "0");
  EXPECT_EQ(planned->plan.malformedTotal, 0);
}

TEST(Plan, MalformedLinesAndWeightRowsAreReportedAndNeverChosen) {
  plantest::PlanSpace space;
  std::string text = plantest::bookLine({1, 0, {"a"}}) + "\n";
  text += "{\"id\":2,\n";                              // line 2: not JSON
  text += plantest::bookLine({3, 100, {"a"}}) + "\n";  // line 3
  std::string wrongAmount = plantest::bookLine({4, 900, {"zzz"}});
  // Only the last occurrence of the amount is changed, so the line stays valid JSON of the same
  // length but its two statements of the payout disagree.
  wrongAmount.replace(wrongAmount.rfind("900"), 3, "901");
  text += wrongAmount + "\n";                                    // line 4: finalWin differs
  text += "\n";                                                  // line 5: empty
  text += std::string(releaseqa::MaxBookBytes + 1, ' ') + "\n";  // line 6: too long
  text += plantest::bookLine({8, 50, {"a"}}) + "\n";             // line 7
  text += plantest::bookLine({9, 60, {"a"}});                    // line 8, no final line feed
  space.writeLibrary(text);
  // This file has no header line, unlike the one in the previous test, so row numbers start at the
  // first data row.
  toolstest::writeFile(space.tmp.path() + "/weights.csv",
                       "1,5,0\n"     // row 1: fine
                       "3,5,999\n"   // row 2: payout differs from book 3
                       "5,1,0\n"     // row 3: no such book
                       "x,1,0\n"     // row 4: not a row
                       "8,2,50\n");  // row 5; book 9 has no row
  space.release.modes[0].weights = "weights.csv";
  auto planned = space.plan();
  ASSERT_TRUE(planned.has_value()) << planned.error().text();
  std::vector<std::string> seen;
  for (const auto& m : planned->plan.malformed) seen.push_back(m.file + ":" + std::to_string(m.line) + ": " + m.reason);
  // In reading order; the not-JSON line's reason is the structural pass's own.
  const std::vector<std::string> want{
      "books.jsonl:2: invalid release QA artifact: ",
      "weights.csv:2: weights row gives payoutMultiplier 999, its book (line 3) has 100",
      "books.jsonl:4: invalid release QA artifact: terminal finalWin differs from payout",
      "books.jsonl:5: invalid release QA artifact: book size",
      "books.jsonl:6: invalid release QA artifact: book size",
      "weights.csv:3: weights row names no book of the library",
      "weights.csv:4: weights row must be id,weight,payoutMultiplier as canonical unsigned decimal integers",
      "books.jsonl:8: book has no weights row",
  };
  // The sizes must agree before the loop, which indexes both lists by the same position.
  ASSERT_EQ(seen.size(), want.size()) << ::testing::PrintToString(seen);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_THAT(seen[i], ::testing::StartsWith(want[i]));
  EXPECT_EQ(planned->plan.malformedTotal, static_cast<std::int64_t>(seen.size()));
  // Books 1 and 8 are the only ones left: book 3 contradicts its row, book 9 has none, and the
  // other lines are not valid books.
  for (const auto& b : planned->plan.books) EXPECT_TRUE(b.bookId == "1" || b.bookId == "8") << b.bookId;
  EXPECT_EQ(planned->plan.library.at(0).books, 2);
  // The library's count takes in both files: five book lines (2, 4, 5, 6 and 8) and three weights
  // rows (2, 3 and 4) make 8.
  EXPECT_EQ(planned->plan.library.at(0).malformed, planned->plan.malformedTotal);
  EXPECT_THAT(planned->summary, HasSubstr("malformed: 8 lines"));
}

TEST(Plan, ZstdAndPlainLibrariesGiveTheSamePlan) {
  plantest::PlanSpace space;
  const std::string text = plantest::libraryText(manyBooks(30));
  space.writeLibrary(text);
  space.options.sample = 3;
  auto plain = space.plan("plain");
  ASSERT_TRUE(plain.has_value());
  // The same name, compressed: what a file holds decides, not its name.
  space.writeLibrary(plantest::zstdOf(text));
  auto packed = space.plan("packed");
  ASSERT_TRUE(packed.has_value()) << packed.error().text();
  EXPECT_EQ(lumivane::plan::encodePlan(plain->plan), lumivane::plan::encodePlan(packed->plan));

  // A cut stream is a refusal, not a shorter library.
  const std::string packedText = plantest::zstdOf(text);
  // Half of the compressed bytes leaves a valid start, so the failure has to be noticed at the end
  // of the input.
  space.writeLibrary(packedText.substr(0, packedText.size() / 2));
  auto cut = space.plan("cut");
  ASSERT_FALSE(cut.has_value());
  EXPECT_THAT(cut.error().text(), HasSubstr("truncated"));
}

TEST(Plan, OrdersDecodeAsTheWorkerReadsThemAndCarryTheChosenBook) {
  plantest::PlanSpace space;
  const auto books = manyBooks(12);
  space.writeLibrary(plantest::libraryText(books));
  auto phone = space.release.profiles[0];
  // The colon tests naming: it becomes an underscore in the order's file name, while the profile
  // name inside the order keeps it.
  phone.name = "phone:small";
  phone.width = 390;
  phone.height = 844;
  space.release.profiles.push_back(phone);
  auto planned = space.plan();
  ASSERT_TRUE(planned.has_value()) << planned.error().text();
  ASSERT_FALSE(planned->plan.books.empty());
  for (const auto& b : planned->plan.books) {
    // One order per profile, in the release's profile order, so position 1 is the phone and p
    // indexes both lists below.
    ASSERT_EQ(b.orders.size(), 2u);
    EXPECT_EQ(b.orders[1], "orders/base-book" + b.bookId + "-phone_small.json");
    for (std::size_t p = 0; p < b.orders.size(); ++p) {
      auto work = lumivane::DecodeWork(toolstest::readFile(space.tmp.path() + "/out/" + b.orders[p]));
      ASSERT_TRUE(work.has_value()) << b.orders[p] << ": " << work.error().text();
      EXPECT_EQ(work->scenario.selection.bookId, b.bookId);
      EXPECT_EQ(work->scenario.profile.name, space.release.profiles[p].name);
      // The order carries the book's line byte for byte, without the line feed that separates it
      // in the library. Book 3, for example, is compared with books.at(2).
      EXPECT_EQ(work->book.bytes, plantest::bookLine(books.at(std::stoul(b.bookId) - 1)));
    }
  }
  // A second plan into the same folder would mix old orders with new ones.
  auto again = lumivane::plan::makePlan(space.release, space.options, space.tmp.path() + "/out");
  // The earlier plan() call wrote to out/, so this second call finds it occupied.
  ASSERT_FALSE(again.has_value());
  EXPECT_THAT(again.error().text(), HasSubstr("already holds files"));
}

TEST(Plan, ProgramExitsOneAfterWritingWhenALineIsMalformed) {
  plantest::PlanSpace space;
  const std::string release = space.tmp.path() + "/release.json";
  // Written once for the three runs; only the library that it names is rewritten between them.
  toolstest::writeFile(release, platform::json::writeRecord(space.release, platform::json::AbsentList::Null));
  struct Case {
    const char* name;
    std::string library;
    std::vector<std::string> extra;
    int status;
    const char* says;
  } cases[] = {
      {"well-formed", plantest::libraryText(manyBooks(5)), {}, 0, "books chosen in 1 modes"},
      {"one broken line", plantest::libraryText(manyBooks(5)) + "{]\n", {}, 1, "malformed: 1 lines"},
      {"bad tiers", plantest::libraryText(manyBooks(5)), {"--tiers-x100", "500,100"}, 2, ""},
  };
  // Numbers the output folders, so that no run is refused because of files left by the one before.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    space.writeLibrary(c.library);
    const std::string out = space.tmp.path() + "/run" + std::to_string(n++);
    std::vector<std::string> args{"--release", release, "--out", out, "--sample", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = toolstest::runTool("lumivane-plan", args, space.tmp.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty text matches any output, so for the refused tiers only the exit status and the
    // absent plan are checked.
    EXPECT_THAT(run.out, HasSubstr(c.says));
    // Status 1 still leaves a plan behind, because the broken line is reported and left out;
    // status 2 means that nothing was planned. The tiers "500,100" are refused for not ascending.
    EXPECT_EQ(platform::readFileCapped(out + "/plan.json", 1 << 20).has_value(), c.status != 2);
  }
  const auto refused = toolstest::runTool(
      "lumivane-plan", {"--release", space.tmp.path() + "/none.json", "--out", space.tmp.path() + "/x"},
      space.tmp.path());
  // A release that cannot be read ends with the same status as bad arguments, and the message goes
  // to the error stream with the program's name in front.
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("lumivane-plan: release "));
}

}  // namespace
