/*
 * Pins the rules a frontend file list must meet, from single values up to the whole list. Paths
 * and digests are first tried on their own through validPath and validHash; then validateManifest
 * gets a schema number and a list, and is tried on schema, file count, order, sizes and their
 * total as well. The limits are tested on both sides, at the last accepted value and one step past
 * it. A refused list must fail with ErrInvalid, whichever rule it broke.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/work/manifest.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::IsOk;

namespace lumivane {
namespace {

// A well-formed digest for the lists below, so that a refused case fails for the rule it names and
// not for its hash.
const std::string kHash(64, 'a');

TEST(ValidPath, AcceptsRelativePathsOfOrdinarySegments) {
  // Only whole segments of one or two dots are special, so "..." and "a..b" pass. Percent escapes
  // are not decoded: "%2e%2e" is an ordinary name here, not a parent directory.
  const char* accepted[] = {"index.html", "assets/js/app.js", "dir with space/a b.png", ".../x", ".hidden/.env",
                            "a..b",       "%2e%2e/x?y#z:w",   "caf\xc3\xa9.txt"};
  for (const char* p : accepted) EXPECT_TRUE(validPath(p)) << p;
  EXPECT_TRUE(validPath(std::string(4096, 'x')));
}

TEST(ValidPath, RefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string path;
  };
  // The NUL case gives the length 3 explicitly, since a string built from the bare literal would
  // end at the NUL and be just "a". The bytes C0 AF are a two-byte spelling of the slash, which
  // UTF-8 forbids. The length limit counts bytes: 4096 passes above, 4097 fails here.
  const Case cases[] = {
      {"empty", ""},
      {"dot", "."},
      {"dot dot", ".."},
      {"parent prefix", "../a"},
      {"absolute", "/a"},
      {"double slash", "a//b"},
      {"dot segment", "a/./b"},
      {"leading dot segment", "./a"},
      {"dot dot segment", "a/../b"},
      {"dot dot at end", "a/.."},
      {"trailing slash", "a/"},
      {"trailing dot", "a/."},
      {"backslash", "a\\b"},
      {"nul", std::string("a\0b", 3)},
      {"invalid utf-8", "a\xff"},
      {"overlong utf-8", "\xc0\xaf"},
      {"too long", std::string(4097, 'x')},
  };
  for (const auto& c : cases) EXPECT_FALSE(validPath(c.path)) << c.name;
}

TEST(ValidHash, OnlyLowercaseHexOf64) {
  EXPECT_TRUE(validHash(kHash));
  EXPECT_TRUE(validHash("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(validHash(std::string(64, 'A')));
  EXPECT_FALSE(validHash(std::string(63, 'a')));
  EXPECT_FALSE(validHash(std::string(65, 'a')));
  EXPECT_FALSE(validHash(std::string(63, 'a') + "g"));
  EXPECT_FALSE(validHash(""));
}

// Keeps the names in the order given, without sorting, because the order is what many cases test.
std::vector<File> filesNamed(std::initializer_list<const char*> names, std::int64_t bytes = 1) {
  std::vector<File> out;
  for (const char* n : names) out.push_back({n, bytes, kHash});
  return out;
}

TEST(ValidateManifest, AcceptanceRules) {
  struct Case {
    const char* name;
    std::int64_t schema;
    std::vector<File> files;
    bool ok;
  };
  std::vector<File> many(20000), tooMany(20001);
  // Names run from 100000 to 120000, six digits throughout. The first 20000 entries go into both
  // lists, so the two cases differ by one last file.
  for (std::size_t i = 0; i < tooMany.size(); ++i) {
    std::string name = std::to_string(100000 + i);  // same length, so numeric order is byte order
    tooMany[i] = {name, 0, kHash};
    if (i < many.size()) many[i] = tooMany[i];
  }
  const std::int64_t max = MaxFrontendFileBytes;
  const Case cases[] = {
      {"one file", 1, filesNamed({"index.html"}), true},
      {"schema 2", 2, filesNamed({"index.html"}), false},
      {"schema 0", 0, filesNamed({"index.html"}), false},
      {"no files", 1, {}, false},
      {"20000 files", 1, many, true},
      {"20001 files", 1, tooMany, false},
      {"sorted", 1, filesNamed({"a", "a/b", "b"}), true},
      {"out of order", 1, filesNamed({"b", "a"}), false},
      {"repeated", 1, filesNamed({"a", "a"}), false},
      {"prefix before longer", 1, filesNamed({"a", "a.js"}), true},
      {"longer before prefix", 1, filesNamed({"a.js", "a"}), false},
      {"upper case sorts first", 1, filesNamed({"Index.html", "index.html"}), true},
      {"lower before upper", 1, filesNamed({"index.html", "Index.html"}), false},
      // Bytes compare unsigned: a non-ASCII name sorts after every ASCII one.
      {"non-ascii after ascii", 1, filesNamed({"z", "\xc3\xa9"}), true},
      {"ascii after non-ascii", 1, filesNamed({"\xc3\xa9", "z"}), false},
      {"bad path", 1, filesNamed({"a", "b/../c"}), false},
      {"size 0", 1, {{"a", 0, kHash}}, true},
      {"size -1", 1, {{"a", -1, kHash}}, false},
      {"size at limit", 1, {{"a", max, kHash}}, true},
      {"size over limit", 1, {{"a", max + 1, kHash}}, false},
      {"2 GiB in all", 1, {{"a", max, kHash}, {"b", max, kHash}, {"c", max, kHash}, {"d", max, kHash}}, true},
      {"2 GiB and a byte",
       1,
       {{"a", max, kHash}, {"b", max, kHash}, {"c", max, kHash}, {"d", max, kHash}, {"e", 1, kHash}},
       false},
      {"upper-case digest", 1, {{"a", 1, std::string(64, 'A')}}, false},
      {"short digest", 1, {{"a", 1, std::string(63, 'a')}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validateManifest(c.schema, c.files);
    if (c.ok) {
      EXPECT_THAT(r, IsOk());
    } else {
      EXPECT_THAT(r, FailsWith(ErrInvalid));
    }
  }
}

}  // namespace
}  // namespace lumivane
