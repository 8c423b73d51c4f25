// The planner's book reading on several threads: whatever the block size
// and the number of readers, the lines and their readings come back exactly
// as one thread reading them in order gives them, a source's failure comes
// after the lines before it, and a reader dropped halfway stops cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/plan/book_reader.hpp"
#include "releaseqa/book_reading.hpp"
#include "support/plan_fixture.hpp"

namespace {

using lumivane::plan::BookReader;
using lumivane::plan::BookReaderOptions;
using lumivane::plan::LineSource;

constexpr std::size_t kMaxLine = 400;

// What a line came to, as text, so that two readings compare at once.
std::string outcome(std::uint64_t number, bool oversized, const std::string& fault, std::uint64_t id,
                    std::int64_t payout, const std::vector<std::string>& types) {
  std::string s = std::to_string(number) + (oversized ? " oversized" : "") + " " + fault + " " + std::to_string(id) +
                  " " + std::to_string(payout);
  for (const auto& t : types) s += " " + t;
  return s;
}

std::vector<std::string> readInOrder(const std::string& path) {
  auto source = LineSource::open(path, kMaxLine);
  EXPECT_TRUE(source.has_value());
  std::vector<std::string> out;
  lumivane::plan::Line line;
  while (source->next(line).value_or(false)) {
    std::string fault;
    std::uint64_t id = 0;
    std::int64_t payout = 0;
    std::vector<std::string> types;
    if (!line.oversized) {
      auto r = releaseqa::readBook(line.text, releaseqa::EventSummaries::Types);
      if (r) {
        id = r->id;
        payout = r->payoutX100;
        for (const auto& e : r->events.summaries) types.push_back(e.type);
      } else {
        fault = r.error().text();
      }
    }
    out.push_back(outcome(line.number, line.oversized, fault, id, payout, types) + " | " + std::string(line.text));
  }
  return out;
}

platform::Result<std::vector<std::string>> readOnThreads(const std::string& path, BookReaderOptions options) {
  LV_ASSIGN_OR_RETURN(auto source, LineSource::open(path, kMaxLine));
  BookReader reader(std::move(source), options);
  std::vector<std::string> out;
  for (;;) {
    LV_ASSIGN_OR_RETURN(const auto* line, reader.next());
    if (line == nullptr) return out;
    const std::vector<std::string> types(line->types.begin(), line->types.end());
    out.push_back(outcome(line->number, line->oversized, line->fault ? line->fault->text() : "", line->id,
                          line->payoutX100, types) +
                  " | " + std::string(line->text));
  }
}

// Good books, refused ones, an empty line, one over the limit, and a last
// line without its line feed.
std::string mixedLibrary() {
  std::string text;
  for (std::uint64_t i = 1; i <= 40; ++i) {
    text += plantest::bookLine({i, static_cast<std::int64_t>(i * 10), {"reveal", i % 3 ? "winInfo" : "bonus"}}) + "\n";
    if (i % 7 == 0) text += "{\"id\":" + std::to_string(i) + ",\"id\":1}\n";
    if (i % 11 == 0) text += "\n";
    if (i == 20) text += "{\"pad\":\"" + std::string(kMaxLine, 'x') + "\"}\n";
  }
  return text + plantest::bookLine({41, 0, {}});
}

TEST(BookReader, GivesWhatOneThreadReadingInOrderGives) {
  toolstest::Workspace space;
  const std::string path = space.tmp.path() + "/books.jsonl";
  toolstest::writeFile(path, mixedLibrary());
  const auto expected = readInOrder(path);
  ASSERT_EQ(expected.size(), 40u + 5 + 3 + 1 + 1);
  for (const std::size_t blockBytes : {std::size_t{1}, std::size_t{150}, std::size_t{1} << 20}) {
    for (const unsigned readers : {1u, 2u, 3u}) {
      SCOPED_TRACE("block " + std::to_string(blockBytes) + ", readers " + std::to_string(readers));
      auto got = readOnThreads(path, {blockBytes, readers});
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, expected);
    }
  }
}

TEST(BookReader, ASourceFailureComesAfterTheLinesBeforeIt) {
  toolstest::Workspace space;
  const std::string path = space.tmp.path() + "/books.jsonl.zst";
  // Several of zstd's blocks, so that some text comes out before the cut.
  std::string text;
  for (int i = 0; i < 100; ++i) text += mixedLibrary() + "\n";
  const std::string packed = plantest::zstdOf(text);
  toolstest::writeFile(path, packed.substr(0, packed.size() - 8));
  auto source = LineSource::open(path, kMaxLine);
  ASSERT_TRUE(source.has_value());
  BookReader reader(std::move(*source), {64, 2});
  std::size_t lines = 0;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      EXPECT_NE(line.error().text().find("truncated"), std::string::npos) << line.error().text();
      break;
    }
    ASSERT_NE(*line, nullptr) << "the end came without the failure";
    ++lines;
  }
  EXPECT_GT(lines, 0u);
}

TEST(BookReader, DroppedHalfwayStopsItsThreads) {
  toolstest::Workspace space;
  const std::string path = space.tmp.path() + "/books.jsonl";
  std::string text;
  for (int i = 0; i < 50; ++i) text += mixedLibrary() + "\n";
  toolstest::writeFile(path, text);
  for (const std::size_t taken : {0, 1, 500}) {
    auto source = LineSource::open(path, kMaxLine);
    ASSERT_TRUE(source.has_value());
    BookReader reader(std::move(*source), {100, 2});
    for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(reader.next().value_or(nullptr) != nullptr);
  }
}

}  // namespace
