// Checking books before they are packed (lumivane-workorder --check-book):
// one book, a library plain or zstd, a folder of both; every refused book
// told with its reason and every rule it breaks; accepted books not told;
// the exit statuses of the command.
#include "lumivane/plan/book_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "releaseqa/book_explain.hpp"
#include "releaseqa/book_reading.hpp"
#include "support/book_cases.hpp"
#include "support/plan_fixture.hpp"
#include "support/tool_fixture.hpp"

namespace {

using lumivane::plan::checkBooks;
using toolstest::runTool;
using toolstest::writeFile;

// Accepted because its parts agree: the only event has index 0 at position 0, and the finalWin
// amount 0 equals payoutMultiplier 0. It holds no line break, so it can also stand as one line of
// a library.
const std::string kGood = R"({"id":1,"payoutMultiplier":0,"events":[{"index":0,"type":"finalWin","amount":0}]})";
// Two rules broken: the strict reading names the first, the check both.
const std::string kBad =
    R"({"id":17,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal"},{"index":2,"type":"finalWin","amount":151}]})";
// What is told for kBad. The first entry is only a tail that needs the book's path in front; the
// others are whole lines whose two leading spaces are part of the expected text.
const std::vector<std::string> kBadAccount = {
    ": refused: event index or type",
    R"(  member "events[1].index": 2 is not its position 1)",
    R"(  member "events[1].amount": 151 differs from payoutMultiplier 150)",
};

// Puts the subject before the first entry and copies the rest unchanged. The subject is a path for
// a single book, or path:line for a book in a library.
std::vector<std::string> accountOf(const std::string& subject) {
  std::vector<std::string> out{subject + kBadAccount[0]};
  out.insert(out.end(), kBadAccount.begin() + 1, kBadAccount.end());
  return out;
}

struct Checked {
  platform::Result<lumivane::plan::BookCounts> counts;
  std::vector<std::string> lines;
};

// Runs checkBooks on a path and keeps both its result and the told text, cut into lines, so that
// tests can compare whole accounts in the order they were told.
Checked check(const std::string& path) {
  Checked c{lumivane::plan::BookCounts{}, {}};
  c.counts = checkBooks(path, [&](const lumivane::plan::BookRefusal& refused) {
    const std::string text = lumivane::plan::accountOf(refused);
    // Each pass takes the text up to the next line break, without the break: "a\nb\n" gives "a"
    // and "b". Text after the last break would be dropped, so a line counts here only if it is
    // ended.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      c.lines.push_back(text.substr(at, end - at));
    }
  });
  return c;
}

class BookCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture for each test, so each one gets its own folder. Accounts
    // contain the full path, which is why expected texts are built with at().
    tmp_ = std::move(platform::TempDir::create(platform::tempDirectory(), "book-check-test-").value());
  }
  std::string at(const std::string& name) const { return tmp_.path() + "/" + name; }
  platform::TempDir tmp_;
};

TEST_F(BookCheck, AnAcceptedBookIsNotTold) {
  writeFile(at("good.json"), kGood);
  auto c = check(at("good.json"));
  // The assertion ends the test on a failed result, before counts is dereferenced below.
  ASSERT_TRUE(c.counts) << c.counts.error().text();
  EXPECT_EQ(c.counts->books, 1u);
  EXPECT_EQ(c.counts->refused, 0u);
  EXPECT_TRUE(c.lines.empty());
}

TEST_F(BookCheck, ARefusedBookIsToldWithEveryRuleItBreaks) {
  writeFile(at("bad.json"), kBad);
  auto c = check(at("bad.json"));
  ASSERT_TRUE(c.counts) << c.counts.error().text();
  EXPECT_EQ(c.counts->refused, 1u);
  EXPECT_EQ(c.lines, accountOf(at("bad.json")));
}

// Whatever the strict reading refuses, the account gives its reason and at
// least one sentence; whatever it accepts, nothing.
TEST_F(BookCheck, EveryCaseOfTheReasonsTableIsToldAsTheStrictReadingDecides) {
  for (const auto& c : bookcases::reasonCases()) {
    SCOPED_TRACE(c.name);
    writeFile(at("case.json"), c.text);
    auto checked = check(at("case.json"));
    ASSERT_TRUE(checked.counts) << checked.counts.error().text();
    // An empty reason in the table marks a case that must be accepted.
    const std::string reason = c.reason;
    EXPECT_EQ(checked.counts->refused, reason.empty() ? 0u : 1u);
    if (reason.empty()) {
      EXPECT_TRUE(checked.lines.empty());
      continue;
    }
    // One line for the reason and at least one for a broken rule. It also guards the access to
    // lines[0].
    ASSERT_GE(checked.lines.size(), 2u);
    EXPECT_EQ(checked.lines[0], at("case.json") + ": refused: " + reason);
  }
}

TEST_F(BookCheck, ABookOverTheLimitIsRefusedBySize) {
  // Ten bytes over the limit and nothing but spaces. The account expected below speaks of size
  // alone, not of the blank content.
  writeFile(at("big.json"), std::string(releaseqa::MaxBookBytes + 10, ' '));
  auto c = check(at("big.json"));
  ASSERT_TRUE(c.counts);
  EXPECT_EQ(c.lines,
            (std::vector<std::string>{at("big.json") + ": refused: book size", "  book: more than 4194304 bytes"}));
}

TEST_F(BookCheck, ALibraryIsToldByLinePlainOrCompressed) {
  const std::string text = kGood + "\n" + kBad + "\n" + kGood + "\n";
  writeFile(at("books.jsonl"), text);
  writeFile(at("books.jsonl.zst"), plantest::zstdOf(text));
  for (const char* name : {"books.jsonl", "books.jsonl.zst"}) {
    SCOPED_TRACE(name);
    auto c = check(at(name));
    ASSERT_TRUE(c.counts) << c.counts.error().text();
    // The text ends with a line break, and that must not count as a fourth, empty book.
    EXPECT_EQ(c.counts->books, 3u);
    EXPECT_EQ(c.counts->refused, 1u);
    // Lines are counted from 1, so the bad book in the middle is told as :2, and the compressed
    // library gives the same number as the plain one.
    EXPECT_EQ(c.lines, accountOf(at(name) + ":2"));
  }
}

TEST_F(BookCheck, AFolderIsCheckedInNameOrderLeavingOtherFilesAlone) {
  ::mkdir(at("books").c_str(), 0700);
  ::mkdir(at("books/sub").c_str(), 0700);
  // b.json is written before a.jsonl, so the order expected below is that of the names, not of
  // creation.
  writeFile(at("books/b.json"), kBad);
  writeFile(at("books/a.jsonl"), kBad + "\n" + kGood + "\n");
  writeFile(at("books/c.json"), kGood);
  writeFile(at("books/weights.csv"), "not a book");
  writeFile(at("books/.hidden.json"), "not a book");
  writeFile(at("books/sub/d.json"), "not a book");
  auto c = check(at("books"));
  ASSERT_TRUE(c.counts) << c.counts.error().text();
  // Two books in a.jsonl, one each in b.json and c.json. Reading the csv, the hidden file or the
  // one in the subfolder would change these counts.
  EXPECT_EQ(c.counts->books, 4u);
  EXPECT_EQ(c.counts->refused, 2u);
  auto expected = accountOf(at("books/a.jsonl:1"));
  for (const auto& line : accountOf(at("books/b.json"))) expected.push_back(line);
  EXPECT_EQ(c.lines, expected);
}

TEST_F(BookCheck, UnusableInputFails) {
  ::mkdir(at("empty").c_str(), 0700);
  writeFile(at("empty/notes.txt"), "x");
  // Input that can't be checked gives a failed result, unlike a refused book, which is counted in
  // a successful one.
  EXPECT_FALSE(check(at("missing.json")).counts);
  EXPECT_FALSE(check(at("missing.jsonl")).counts);
  auto empty = check(at("empty"));
  ASSERT_FALSE(empty.counts);
  EXPECT_NE(empty.counts.error().text().find("holds no book file"), std::string::npos);
}

TEST_F(BookCheck, TheCommandExitsByWhatItFound) {
  writeFile(at("good.json"), kGood);
  writeFile(at("bad.json"), kBad);
  ::mkdir(at("out").c_str(), 0700);
  auto good = runTool("lumivane-workorder", {"--check-book", at("good.json")}, at("out"));
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, at("good.json") + ": 1 book checked, 0 refused\n");
  EXPECT_EQ(good.err, "");

  auto bad = runTool("lumivane-workorder", {"--check-book", at("bad.json")}, at("out"));
  // Status 1 means the check ran and refused a book, so the account goes to standard output and
  // standard error stays empty. Status 2, below, is for a command that could not do its work.
  EXPECT_EQ(bad.status, 1) << bad.err;
  std::string expected;
  for (const auto& line : accountOf(at("bad.json"))) expected += line + "\n";
  EXPECT_EQ(bad.out, expected + at("bad.json") + ": 1 book checked, 1 refused\n");
  EXPECT_EQ(bad.err, "");

  auto missing = runTool("lumivane-workorder", {"--check-book", at("missing.json")}, at("out"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("lumivane-workorder: "), std::string::npos);

  // Building an order from a refused book tells every rule it breaks too.
  const std::string front = at("front");
  ::mkdir(front.c_str(), 0700);
  writeFile(front + "/index.html", "<!doctype html><link rel=icon href=\"data:,\">");
  auto build = runTool("lumivane-workorder", {"--frontend", front, "--entry", "index.html", "--book", at("bad.json")},
                       at("out"));
  EXPECT_EQ(build.status, 2);
  // When building, the account goes to standard error, each line led by the tool's name; substr(2)
  // takes off the indent that the prefix replaces.
  EXPECT_EQ(build.err, "lumivane-workorder: book " + at("bad.json") +
                           ": invalid release QA artifact: event index or type\n"
                           "lumivane-workorder: " +
                           kBadAccount[1].substr(2) + "\nlumivane-workorder: " + kBadAccount[2].substr(2) + "\n");

  // Checking builds nothing, so an option of building is a mistake.
  auto mixed = runTool("lumivane-workorder", {"--check-book", at("good.json"), "--mode", "base"}, at("out"));
  // The book itself is good, so the status can only come from the extra option.
  EXPECT_EQ(mixed.status, 2);
  EXPECT_EQ(mixed.err, "lumivane-workorder: --check-book takes no other option (--mode given)\n");
}

}  // namespace
