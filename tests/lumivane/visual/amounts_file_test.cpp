// amounts.json read back: what a recorder writes decodes to the same reads
// (a declared text kept apart from none), and what no recorder writes is
// refused; the reader of a folder keeps its cap and names the file.
#include "lumivane/visual/amounts_file.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"

namespace {

using namespace lumivane::visual;

// Writes, decodes and writes again. Equal text alone would miss a field that the writer leaves out
// both times, so single fields are also compared with the values set here.
TEST(AmountsFile, WhatIsWrittenReadsBack) {
  AmountsFile file;
  KeptAmount declared;
  declared.pointer = "/events/1/totalWin";
  declared.declared = "0,80 \xE2\x82\xAC";
  // Differs from the declared text only in its space: a no-break space (C2 A0) here, an ordinary
  // one there. Both must come back byte for byte, or the two texts could no longer be told apart.
  declared.shown = "0,80\xC2\xA0\xE2\x82\xAC";
  declared.x = 464;
  declared.width = 46;
  declared.visible = true;
  KeptAmount undeclared;
  undeclared.pointer = "/payoutMultiplier";
  undeclared.declared = "";  // an empty declaration is one, unlike none
  // Covers a frame with no reads, with one and with two. The default KeptAmount has no
  // declaration, beside one whose declaration is empty. The numbers rise but skip 003, so a gap is
  // accepted.
  file.frames = {{"001-event-0-reveal.png", {}},
                 {"002-event-1-winInfo.png", {declared}},
                 {"004-final.png", {undeclared, KeptAmount{}}}};
  const std::string text = writeAmountsFile(file);
  auto back = decodeAmountsFile(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(writeAmountsFile(*back), text);
  ASSERT_EQ(back->frames.size(), 3u);
  EXPECT_TRUE(back->frames[0].amounts.empty());
  const auto& read = back->frames[1].amounts.at(0);
  EXPECT_EQ(read.declared, declared.declared);
  EXPECT_EQ(read.shown, declared.shown);
  EXPECT_EQ(read.x, 464);
  EXPECT_TRUE(read.visible);
  // The expected value is spelled out as an optional holding "", so a decoder that turned an empty
  // declaration into none would fail here.
  EXPECT_EQ(back->frames[2].amounts.at(0).declared, std::optional<std::string>(""));
  EXPECT_EQ(back->frames[2].amounts.at(1).declared, std::nullopt);
}

TEST(AmountsFile, RefusesWhatNoRecorderWrites) {
  // A frame that is valid by itself, so the cases that use it twice or after 002 are refused for
  // the combination, not for this text.
  const std::string frame = R"({"frame":"001-event-0-reveal.png","amounts":[]})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", "{\"schema\":1,"},
      {"no schema", R"({"frames":[]})"},
      {"another schema", R"({"schema":2,"frames":[]})"},
      {"an unknown member", R"({"schema":1,"frames":[],"more":1})"},
      {"an unknown member of a read",
       R"({"schema":1,"frames":[{"frame":"001-event-0-reveal.png","amounts":[{"z":1}]}]})"},
      {"a number for the declared text",
       R"({"schema":1,"frames":[{"frame":"001-event-0-reveal.png","amounts":[{"declared":8}]}]})"},
      {"a name that is no frame's", R"({"schema":1,"frames":[{"frame":"../run.json","amounts":[]}]})"},
      {"a frame twice", R"({"schema":1,"frames":[)" + frame + "," + frame + "]}"},
      {"frames out of order", R"({"schema":1,"frames":[{"frame":"002-final.png","amounts":[]},)" + frame + "]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeAmountsFile(c.text);
    ASSERT_FALSE(decoded.has_value());
    // Checks the kind of error too, so malformed JSON and a broken rule both reach the caller as
    // the same refusal.
    EXPECT_TRUE(decoded.error().is(ErrAmountsFile)) << decoded.error().text();
  }
}

TEST(AmountsFile, TheFolderReaderNamesTheFileAndKeepsItsCap) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-file-test-").value();
  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // there was a file. A folder without the file is a success that holds nothing, and its digest is
  // the empty string.
  auto none = readAmountsIn(dir.path());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(amountsDigestIn(dir.path()).value(), "");

  const std::string path = dir.path() + "/" + kAmountsFile;
  // The smallest accepted file: a schema and no frames, with a trailing newline. It counts as
  // present, so its digest has 64 characters instead of none.
  ASSERT_TRUE(platform::writeFilePrivate(path, "{\"schema\":1,\"frames\":[]}\n"));
  EXPECT_TRUE(readAmountsIn(dir.path()).value().has_value());
  EXPECT_EQ(amountsDigestIn(dir.path()).value().size(), 64u);

  // One text has the wrong schema; the other is a single byte longer than the cap, which pins the
  // limit's exact edge from above.
  for (const std::string& text : {std::string("{\"schema\":3}"), std::string(kAmountsReadCap + 1, ' ')}) {
    ASSERT_TRUE(platform::writeFilePrivate(path, text));
    auto refused = readAmountsIn(dir.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find(kAmountsFile), std::string::npos) << refused.error().text();
  }
}

}  // namespace
