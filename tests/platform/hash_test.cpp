/*
 * Checks SHA-256 over text, in pieces and over an open descriptor, and the strict Base64 decoder.
 * The text digests are pinned to known values first, and the descriptor test then uses sha256Hex
 * as its reference.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <array>
#include <string>

#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

TEST(Hash, Sha256OfEmptyAndAbc) {
  EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding "a" and then "bc" must give the digest of "abc", so where the input is split has no
  // effect.
  platform::Sha256 s;
  s.update("a");
  s.update("bc");
  auto sum = s.finish();
  EXPECT_EQ(platform::hexLower(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size())),
            platform::sha256Hex("abc"));
}

TEST(Hash, Base64Strict) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  };
  // "YR==" is refused because R is 17, binary 010001, and its low four bits fall outside the
  // single decoded byte; they must be zero, as in "YQ==" where Q is 16. Missing padding, the URL
  // alphabet, whitespace and anything after the padding are refused too.
  const Case cases[] = {
      {"", true, ""},      {"aGk=", true, "hi"},  {"aGVsbG8=", true, "hello"}, {"YQ==", true, "a"},
      {"YQ=", false, ""},  {"YR==", false, ""},   {"aGk", false, ""},          {"aG k=", false, ""},
      {"a-_=", false, ""}, {"aGk=\n", false, ""}, {"=aGk", false, ""},         {"YQ==YQ==", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = platform::base64Decode(c.in);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.out);
    }
  }
  EXPECT_EQ(platform::base64Encode("hello"), "aGVsbG8=");
}

// Chunk edges, the one-byte-over limit and the stop question are where a
// chunked reader goes wrong; each case reads the same file from its start.
TEST(Hash, Sha256OfDescriptor) {
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "hash-test-");
  ASSERT_TRUE(tmp.has_value());
  const std::string path = tmp->path() + "/data";
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(platform::writeFilePrivate(path, data).has_value());
  // Seven does not divide 1000, so the last of the 143 fills holds only 6 bytes, and stale bytes
  // from the fill before must not be hashed.
  std::array<char, 7> scratch{};

  struct Case {
    const char* name;
    platform::DescriptorReading how;
    std::size_t bytes;  // how much of the data the digest covers
  };
  // With a chunk of 7 and a limit of 20, the chunks count 7, 7 and 6 bytes, so the limit has to
  // cut the last one short. A limit of 0 gives the digest of empty input, not an error.
  const Case cases[] = {
      {"default", {}, 1000},
      {"chunk divides the size", {.chunk = 100}, 1000},
      {"chunk does not divide it", {.chunk = 3}, 1000},
      {"caller's buffer", {.buffer = scratch}, 1000},
      {"limit one past the size", {.chunk = 10, .limit = 1001}, 1000},
      {"limit inside the file", {.chunk = 7, .limit = 20}, 20},
      {"limit zero", {.limit = 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto d = platform::sha256OfDescriptor(fd.get(), c.how);
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ(d->bytes, static_cast<std::int64_t>(c.bytes));
    EXPECT_EQ(d->sha256, platform::sha256Hex(std::string_view(data).substr(0, c.bytes)));
  }

  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  int asked = 0;
  // Says stop at the third question, well before 1000 bytes can be read in chunks of 100. The
  // result must be an error, not the digest of a part.
  auto stopped = platform::sha256OfDescriptor(fd.get(), {.chunk = 100, .stopped = [&] { return ++asked == 3; }});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().is(platform::ErrHashStopped));

  // A failed read must give the system's own error text, here for a bad descriptor.
  auto unreadable = platform::sha256OfDescriptor(-1);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().text(), platform::systemError(EBADF).text());
}
