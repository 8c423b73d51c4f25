// The run record and the binding of a result to the run that printed it:
// the record's strict reading, and which substitutions of the work order,
// the result or the screenshot the binding check catches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "evidence_fixture.hpp"
#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "platform/files.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::IsOk;

namespace {

using lumivane::Digest;
using lumivane::printResult;
using lumivane::visual::clockSeedOf;
using namespace lumivane::verdict;
using lumivane::baseline::FrameFile;
using lumivane::baseline::framesDigest;
using verdicttest::Evidence;

constexpr const char* kPng = "\x89PNG\r\n\x1a\nfirst";

TEST(RunRecord, NamesTheExactBytesAndReadsBackAsWritten) {
  Evidence e;
  const std::string work = lumivane::workorder::encodeWork(e.work), result = printResult(e.result);
  const auto run = runRecordOf(work, result, std::string(kPng), 0, "", kSteppedClock);
  EXPECT_EQ(run.schema, 1);
  EXPECT_EQ(run.clock, "stepped");
  EXPECT_EQ(run.clockSeed, clockSeedOf(e.work)) << "the stepped clock is seeded by the order's key";
  EXPECT_EQ(run.workSha256, Digest(work));
  EXPECT_EQ(run.resultSha256, Digest(result)) << "the line feed is part of the printed result";
  EXPECT_NE(run.resultSha256, Digest(result.substr(0, result.size() - 1)));
  EXPECT_EQ(run.screenshotSha256, Digest(kPng));
  EXPECT_EQ(run.runtime, "Chrome/156.0.8078.149");

  const std::string written = writeRunRecord(run);
  EXPECT_EQ(written, "{\"schema\":1,\"workSha256\":\"" + Digest(work) + "\",\"resultSha256\":\"" + Digest(result) +
                         "\",\"screenshotSha256\":\"" + Digest(kPng) +
                         "\",\"exitStatus\":0,\"runtime\":\"Chrome/156.0.8078.149\",\"framesSha256\":\"\",\"clock\":"
                         "\"stepped\",\"clockSeed\":\"" +
                         clockSeedOf(e.work) + "\"}\n");
  auto read = decodeRunRecord(written);
  ASSERT_THAT(read, IsOk());
  EXPECT_EQ(writeRunRecord(*read), written);

  // A run that printed nothing and left no screenshot.
  const auto failed = runRecordOf(work, "", std::nullopt, 2);
  EXPECT_EQ(failed.resultSha256, "");
  EXPECT_EQ(failed.screenshotSha256, "");
  EXPECT_EQ(failed.runtime, "");
  EXPECT_THAT(decodeRunRecord(writeRunRecord(failed)), IsOk());

  // No clock ran for an order that does not decode, so it has no seed.
  EXPECT_EQ(runRecordOf("[]", "", std::nullopt, 2, "", kSteppedClock).clockSeed, "");
}

TEST(RunRecord, MalformedRecordsAreRefused) {
  const std::string d(64, 'a');
  const std::string good = writeRunRecord(runRecordOf("w", "", std::nullopt, 0));
  struct Case {
    const char* name;
    std::string raw;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not an object", "[]"},
      {"schema 2", "{\"schema\":2,\"workSha256\":\"" + d + "\"}"},
      {"schema missing", "{\"workSha256\":\"" + d + "\"}"},
      {"work digest missing", "{\"schema\":1}"},
      {"uppercase digest", "{\"schema\":1,\"workSha256\":\"" + std::string(64, 'A') + "\"}"},
      {"short result digest", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"resultSha256\":\"abc\"}"},
      {"short frames digest", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"framesSha256\":\"abc\"}"},
      {"negative exit status", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"exitStatus\":-1}"},
      {"unknown member", good.substr(0, good.size() - 2) + ",\"verdict\":\"pass\"}"},
      {"duplicate member", "{\"schema\":1,\"schema\":1,\"workSha256\":\"" + d + "\"}"},
      {"trailing value", good + "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(decodeRunRecord(c.raw), FailsWith(lumivane::ErrInvalid));
  }
}

// The files of one run, and the ways they get mixed up afterwards.
TEST(RunBinding, CatchesEverySubstitutionOfTheBoundFiles) {
  Evidence e;
  const std::string work = lumivane::workorder::encodeWork(e.work);
  const std::vector<FrameFile> frames = {
      {"000-ready.png", "ready"}, {"001-event-0-reveal.png", "zero"}, {"002-final.png", kPng}};
  const RunFiles ran{work, printResult(e.result), std::string(kPng), framesDigest(frames)};
  const RunRecord run = runRecordOf(ran.work, ran.result, ran.screenshot, 0, *ran.framesSha256);

  auto otherResult = e.result;
  otherResult.profile.language = "de";
  struct Case {
    const char* name;
    std::function<void(RunFiles&, RunRecord&)> change;
    std::string difference;  // start of the sentence, empty when bound
  };
  const std::vector<Case> cases = {
      {"the files as the run left them", [](RunFiles&, RunRecord&) {}, ""},
      {"no screenshot beside the result is not compared", [](RunFiles& f, RunRecord&) { f.screenshot.reset(); }, ""},
      {"another work order", [](RunFiles& f, RunRecord&) { f.work += " "; }, "work order: the run record names "},
      {"another result", [&](RunFiles& f, RunRecord&) { f.result = printResult(otherResult); },
       "result: the run record names "},
      {"the result without its line feed", [](RunFiles& f, RunRecord&) { f.result.pop_back(); },
       "result: the run record names "},
      {"a screenshot replaced after the run", [](RunFiles& f, RunRecord&) { f.screenshot = "\x89PNG\r\n\x1a\nother"; },
       "screenshot: the run record names "},
      {"frames not looked for (a result read from standard input)",
       [](RunFiles& f, RunRecord&) { f.framesSha256.reset(); }, ""},
      {"a frame replaced after the run",
       [&](RunFiles& f, RunRecord&) {
         auto replaced = frames;
         replaced[1].png = "one";
         f.framesSha256 = framesDigest(replaced);
       },
       "frames: the run record names "},
      {"a frame renamed after the run",
       [&](RunFiles& f, RunRecord&) {
         auto renamed = frames;
         renamed[1].name = "001-event-1-reveal.png";
         f.framesSha256 = framesDigest(renamed);
       },
       "frames: the run record names "},
      {"frames removed after the run", [](RunFiles& f, RunRecord&) { f.framesSha256 = ""; },
       "frames: the run record names "},
      {"frames added to a run that kept none", [](RunFiles&, RunRecord& r) { r.framesSha256.clear(); },
       "frames: the run record names nothing"},
      {"a run that printed no result",
       [](RunFiles&, RunRecord& r) {
         r.exitStatus = 2;
         r.resultSha256.clear();
       },
       "result: the run record names nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFiles files = ran;
    RunRecord record = run;
    c.change(files, record);
    const Binding b = bindingOf(record, files);
    EXPECT_EQ(b.check.id, "binding.run");
    EXPECT_EQ(b.check.status, c.difference.empty() ? "pass" : "fail");
    if (c.difference.empty()) {
      EXPECT_TRUE(b.differences.empty()) << b.differences.front();
    } else {
      ASSERT_FALSE(b.differences.empty());
      EXPECT_TRUE(b.differences.front().starts_with(c.difference)) << b.differences.front();
    }
  }
}

// The seed a stepped run drew from, against the one the order's key gives;
// records from before (the work digest as seed, no clock at all) still read.
TEST(RunBinding, ChecksTheClockSeedAgainstTheOrdersKey) {
  Evidence e;
  const RunFiles ran{lumivane::workorder::encodeWork(e.work), printResult(e.result), std::nullopt, std::nullopt};
  const RunRecord stepped = runRecordOf(ran.work, ran.result, std::nullopt, 0, "", kSteppedClock);
  auto otherKey = e.work;
  otherKey.scenario.profile.name = "phone";
  const std::string undecodable = "[]";

  struct Case {
    const char* name;
    std::function<void(RunFiles&, RunRecord&)> change;
    std::string difference;  // start of the sentence, empty when bound
  };
  const std::vector<Case> cases = {
      {"the seed the key gives", [](RunFiles&, RunRecord&) {}, ""},
      {"a real-clock run has no seed to check",
       [](RunFiles&, RunRecord& r) {
         r.clock = kRealClock;
         r.clockSeed.clear();
       },
       ""},
      {"a record from before the stepped clock",
       [](RunFiles&, RunRecord& r) {
         r.clock.clear();
         r.clockSeed.clear();
       },
       ""},
      {"a record seeded by the work digest, as before", [](RunFiles& f, RunRecord& r) { r.clockSeed = Digest(f.work); },
       "clock seed: the run record names the work order's digest, the seed of runs from before the seed followed "
       "the order's key; this order's key gives " +
           clockSeedOf(e.work)},
      {"a stepped run without a seed", [](RunFiles&, RunRecord& r) { r.clockSeed.clear(); },
       "clock seed: the run record names nothing, this order's key gives " + clockSeedOf(e.work)},
      {"another key's seed", [&](RunFiles&, RunRecord& r) { r.clockSeed = clockSeedOf(otherKey); },
       "clock seed: the run record names " + clockSeedOf(otherKey) + ", this order's key gives " + clockSeedOf(e.work)},
      {"a work order that does not decode",
       [&](RunFiles& f, RunRecord& r) {
         f.work = undecodable;
         r.workSha256 = Digest(undecodable);
       },
       "clock seed: the work order does not decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFiles files = ran;
    RunRecord record = stepped;
    c.change(files, record);
    auto read = decodeRunRecord(writeRunRecord(record));
    ASSERT_THAT(read, IsOk());
    const Binding b = bindingOf(*read, files);
    EXPECT_EQ(b.check.status, c.difference.empty() ? "pass" : "fail");
    if (c.difference.empty()) {
      EXPECT_TRUE(b.differences.empty()) << b.differences.front();
    } else {
      ASSERT_EQ(b.differences.size(), 1u);
      EXPECT_TRUE(b.differences.front().starts_with(c.difference)) << b.differences.front();
    }
  }
}

TEST(RunBinding, AnUnboundResultFailsAnOtherwisePassingVerdict) {
  Evidence e;
  auto report = verifyEvidence(e.work, e.result).value();
  ASSERT_TRUE(report.passed);
  const std::size_t checks = report.checks.size();

  auto bound = report;
  addBinding(bound, bindingOf(runRecordOf("w", "r", std::nullopt, 0), {"w", "r", std::nullopt}));
  EXPECT_EQ(bound.checks.size(), checks + 1);
  EXPECT_EQ(bound.checks.back().id, "binding.run");
  EXPECT_TRUE(bound.passed);
  EXPECT_EQ(bound.browserStatus, "pass");

  addBinding(report, bindingOf(runRecordOf("w", "r", std::nullopt, 0), {"w", "other", std::nullopt}));
  EXPECT_EQ(report.checks.back().status, "fail");
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.browserStatus, "fail");
  EXPECT_TRUE(report.replayMatches) << "the replay checks do not depend on the run";
}

}  // namespace
