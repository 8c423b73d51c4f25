// The reasons table's books, and the worked example of docs/book.md, each
// with what the strict reading says of it, as JSON Lines for the JSON Schema
// agreement test (book_schema_test.mjs):
//   {"name":"...","base64":"<the book's exact bytes>","reason":"<ParseBook's reason, empty when accepted>"}
//
//   book_cases_dump DOCS/book.md
// Exit status 2 when the document holds no example.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/json_write.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_reading.hpp"
#include "support/book_cases.hpp"

namespace {

// The first ```json block after the worked example's heading.
constexpr std::string_view kHeading = "\n## A worked example";
constexpr std::string_view kOpen = "\n```json\n";
constexpr std::string_view kClose = "\n```\n";

std::string reasonOf(std::string_view text) {
  auto book = releaseqa::ParseBook(text);
  if (book) return {};
  const std::string prefix = releaseqa::ErrInvalid.text() + ": ";
  const std::string& t = book.error().text();
  return t.starts_with(prefix) ? t.substr(prefix.size()) : t;
}

void line(const std::string& name, const std::string& text) {
  std::string out = "{\"name\":";
  platform::json::appendQuoted(out, name);
  out += ",\"base64\":";
  platform::json::appendQuoted(out, platform::base64Encode(text));
  out += ",\"reason\":";
  platform::json::appendQuoted(out, reasonOf(text));
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: book_cases_dump DOCS/book.md\n");
    return 2;
  }
  auto doc = platform::readFileCapped(argv[1], 1 << 20);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().text().c_str());
    return 2;
  }
  const auto heading = doc->find(kHeading);
  const auto open = heading == std::string::npos ? heading : doc->find(kOpen, heading);
  const auto close = open == std::string::npos ? open : doc->find(kClose, open + kOpen.size());
  if (close == std::string::npos) {
    std::fprintf(stderr, "%s: no ```json block after \"## A worked example\"\n", argv[1]);
    return 2;
  }
  line("docs/book.md example", doc->substr(open + kOpen.size(), close + 1 - open - kOpen.size()));
  for (const auto& c : bookcases::reasonCases()) line(c.name, c.text);
  return 0;
}
