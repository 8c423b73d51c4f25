// The stepped clock's seed: what a baseline is keyed by decides it, and
// nothing that changes with a build or a packing of the order does.
#include "lumivane/visual/clock_seed.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using lumivane::Digest;
using lumivane::Work;
using lumivane::visual::clockSeedOf;

// Returns a fresh order on each call, so a change applied in one case cannot leak into the next.
Work sampleWork() {
  Work w;
  w.schema = 1;
  auto& s = w.scenario;
  s.inputs.gameId = "lumen-reels";
  s.inputs.revision = "r1";
  s.inputs.frontendSha256 = std::string(64, 'a');
  // In order: mode, variant, book id and a fourth value that is absent from the pinned key, as are
  // the currency and language below.
  s.selection = {"base", "96", "book-7", "100"};
  s.profile.name = "desktop";
  s.profile.width = 1280;
  s.profile.height = 720;
  s.profile.currency = "EUR";
  s.profile.language = "en";
  w.frontend.schema = 1;
  // One file must be listed, since a case below changes the digest of the first entry.
  w.frontend.files = {{"index.html", 10, std::string(64, 'b')}};
  w.entry = "index.html";
  w.timeoutMs = 60000;
  return w;
}

struct Change {
  const char* name;
  std::function<void(Work&)> apply;
};

// Reduced motion is not set in the sample, yet the key spells it out as false. A default is
// written, not left out, and the order of members counts because the digest is taken over the
// text.
TEST(ClockSeed, IsTheDigestOfTheKeysCanonicalForm) {
  // Pinned: a change to the key's written form would reseed every approved
  // game that draws, and each would then fail its baseline.
  EXPECT_EQ(clockSeedOf(sampleWork()),
            Digest("{\"gameId\":\"lumen-reels\",\"mode\":\"base\",\"variant\":\"96\",\"bookId\":\"book-7\",\"profile\":"
                   "{\"name\":\"desktop\",\"width\":1280,\"height\":720,\"reducedMotion\":false}}"));
}

// Each change touches a part of the order outside the key, one at a time, so a failure names the
// part that slipped in.
TEST(ClockSeed, StaysWithTheRoundWhateverTheBuildOrPacking) {
  const std::string seed = clockSeedOf(sampleWork());
  const Change cases[] = {
      {"another timeout", [](Work& w) { w.timeoutMs = 5000; }},
      {"another front-end file digest", [](Work& w) { w.frontend.files[0].sha256 = std::string(64, 'c'); }},
      {"another file added",
       [](Work& w) {
         w.frontend.files.push_back({"extra.js", 3, std::string(64, 'd')});
       }},
      {"another front-end input digest", [](Work& w) { w.scenario.inputs.frontendSha256 = std::string(64, 'e'); }},
      {"another revision", [](Work& w) { w.scenario.inputs.revision = "r2"; }},
      {"another entry page", [](Work& w) { w.entry = "other.html"; }},
      {"another book's bytes", [](Work& w) { w.book.bytes = "{}"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Work w = sampleWork();
    c.apply(w);
    EXPECT_EQ(clockSeedOf(w), seed);
  }
}

// The counterpart of the test above: one case for each of the eight members of the key. A member
// added to the key needs a case here as well as a new pinned text.
TEST(ClockSeed, EachKeyFieldChangesIt) {
  const Change cases[] = {
      {"game", [](Work& w) { w.scenario.inputs.gameId = "other-game"; }},
      {"mode", [](Work& w) { w.scenario.selection.mode = "bonus"; }},
      {"variant", [](Work& w) { w.scenario.selection.variant = "94"; }},
      {"book", [](Work& w) { w.scenario.selection.bookId = "book-8"; }},
      {"profile name", [](Work& w) { w.scenario.profile.name = "phone"; }},
      {"width", [](Work& w) { w.scenario.profile.width = 390; }},
      {"height", [](Work& w) { w.scenario.profile.height = 844; }},
      {"reduced motion", [](Work& w) { w.scenario.profile.reducedMotion = true; }},
  };
  // Starts with the unchanged order's seed. As each seed is inserted into the same set, a case
  // must differ from the sample and from every case before it, which also catches two fields being
  // mixed up.
  std::set<std::string> seen{clockSeedOf(sampleWork())};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Work w = sampleWork();
    c.apply(w);
    EXPECT_TRUE(seen.insert(clockSeedOf(w)).second) << "the seed of another key must be another seed";
  }
}

}  // namespace
