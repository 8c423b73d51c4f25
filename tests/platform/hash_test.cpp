#include <gtest/gtest.h>

#include "platform/hash.hpp"

TEST(Hash, Sha256OfEmptyAndAbc) {
  EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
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
  const Case cases[] = {
      {"", true, ""},        {"aGk=", true, "hi"},     {"aGVsbG8=", true, "hello"}, {"YQ==", true, "a"},
      {"YQ=", false, ""},    {"YR==", false, ""},      {"aGk", false, ""},          {"aG k=", false, ""},
      {"a-_=", false, ""},   {"aGk=\n", false, ""},    {"=aGk", false, ""},         {"YQ==YQ==", false, ""},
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
