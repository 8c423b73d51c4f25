// The run record and the binding of a result to the run that printed it:
// the record's strict reading, and which substitutions of the work order,
// the result or the screenshot the binding check catches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "evidence_fixture.hpp"
#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "platform/build_version.hpp"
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

// Thirteen bytes: the eight of the PNG signature and "first". There is no zero byte among them, so
// building a string from the pointer keeps them all; the size case below counts on the 13.
constexpr const char* kPng = "\x89PNG\r\n\x1a\nfirst";
constexpr const char* kAmounts = "{\"schema\":1,\"frames\":[]}\n";

// The record is made from the texts of the work order and the result, not from the decoded
// objects, because its digests must name the bytes as they were written.
TEST(RunRecord, NamesTheExactBytesAndReadsBackAsWritten) {
  Evidence e;
  // Kept as strings so that the same bytes are recorded here and hashed again in the expectations.
  const std::string work = lumivane::workorder::encodeWork(e.work), result = printResult(e.result);
  const auto run = runRecordOf(work, result, std::string(kPng), 0, "", kSteppedClock);
  EXPECT_EQ(run.schema, 1);
  EXPECT_EQ(run.clock, "stepped");
  EXPECT_EQ(run.clockSeed, clockSeedOf(e.work)) << "the stepped clock is seeded by the order's key";
  EXPECT_EQ(run.workSha256, Digest(work));
  EXPECT_EQ(run.resultSha256, Digest(result)) << "the line feed is part of the printed result";
  EXPECT_NE(run.resultSha256, Digest(result.substr(0, result.size() - 1)));
  EXPECT_EQ(run.screenshotSha256, Digest(kPng));
  // The runtime is not passed in; it is read out of the printed result, which is why the run
  // without a result further down has an empty one.
  EXPECT_EQ(run.runtime, "Chrome/156.0.8078.149");

  const std::string written = writeRunRecord(run);
  // The text is compared whole, so member order and the final line feed are fixed too. Digests of
  // things the run did not have are written as empty strings and not left out.
  EXPECT_EQ(written, "{\"schema\":1,\"workSha256\":\"" + Digest(work) + "\",\"resultSha256\":\"" + Digest(result) +
                         "\",\"screenshotSha256\":\"" + Digest(kPng) +
                         "\",\"exitStatus\":0,\"runtime\":\"Chrome/156.0.8078.149\",\"framesSha256\":\"\",\"clock\":"
                         "\"stepped\",\"clockSeed\":\"" +
                         clockSeedOf(e.work) + "\",\"version\":\"" + std::string(platform::buildVersion()) +
                         "\",\"amountsSha256\":\"\",\"engine\":\"chromium\"}\n");
  auto read = decodeRunRecord(written);
  ASSERT_THAT(read, IsOk());
  // Reading must lose nothing: writing the decoded record again gives the same bytes.
  EXPECT_EQ(writeRunRecord(*read), written);
  // A record from a build that did not name itself, nor kept amounts, still reads.
  const std::string unnamed = written.substr(0, written.find(",\"version\"")) + "}\n";
  // The cut at the version also takes the two members after it, amountsSha256 and engine, so all
  // three must be optional on reading. The clock seed stands before the cut and has to survive.
  auto old = decodeRunRecord(unnamed);
  ASSERT_THAT(old, IsOk()) << unnamed;
  EXPECT_EQ(old->version, "");
  EXPECT_EQ(old->amountsSha256, "");
  EXPECT_EQ(old->clockSeed, run.clockSeed);
  EXPECT_EQ(runRecordOf(work, result, std::string(kPng), 0, "", kSteppedClock, Digest("{}")).amountsSha256,
            Digest("{}"));

  // A run that printed nothing and left no screenshot.
  const auto failed = runRecordOf(work, "", std::nullopt, 2);
  // An empty string means there was nothing to hash, which is different from the digest of empty
  // bytes. The strict reader has to accept these empty values, as the round trip below checks.
  EXPECT_EQ(failed.resultSha256, "");
  EXPECT_EQ(failed.screenshotSha256, "");
  EXPECT_EQ(failed.runtime, "");
  EXPECT_THAT(decodeRunRecord(writeRunRecord(failed)), IsOk());

  // No clock ran for an order that does not decode, so it has no seed.
  EXPECT_EQ(runRecordOf("[]", "", std::nullopt, 2, "", kSteppedClock).clockSeed, "");
}

// Every case must be refused with the same kind of error, so a caller can treat an unreadable
// record in one way.
TEST(RunRecord, MalformedRecordsAreRefused) {
  // Has the form of a proper digest, 64 lowercase hex digits, so that a case using it fails for
  // its own reason and not for this value.
  const std::string d(64, 'a');
  // A record the reader accepts, used as the base for the last cases. The work order "w" does not
  // decode, but the record just needs its digest.
  const std::string good = writeRunRecord(runRecordOf("w", "", std::nullopt, 0));
  struct Case {
    const char* name;
    std::string raw;
  };
  // The short digests show that an optional digest must be complete once it is not empty. The
  // unknown member is put in by cutting the last two characters, the brace and the line feed, and
  // closing the object again.
  const Case cases[] = {
      {"empty", ""},
      {"not an object", "[]"},
      {"schema 2", "{\"schema\":2,\"workSha256\":\"" + d + "\"}"},
      {"schema missing", "{\"workSha256\":\"" + d + "\"}"},
      {"work digest missing", "{\"schema\":1}"},
      {"uppercase digest", "{\"schema\":1,\"workSha256\":\"" + std::string(64, 'A') + "\"}"},
      {"short result digest", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"resultSha256\":\"abc\"}"},
      {"short frames digest", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"framesSha256\":\"abc\"}"},
      {"short amounts digest", "{\"schema\":1,\"workSha256\":\"" + d + "\",\"amountsSha256\":\"abc\"}"},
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

// The result of a run that took kPng as its screenshot.
lumivane::BrowserResult resultWithScreenshot() {
  Evidence e;
  // Name, size and digest all describe kPng, since the binding compares each of them. The
  // string_view length leaves out the terminating zero, giving 13.
  e.result.screenshot = {kScreenshotFile, static_cast<std::int64_t>(std::string_view(kPng).size()), Digest(kPng)};
  return e.result;
}

// The files of one run, and the ways they get mixed up afterwards: each
// file the record names taken away, replaced, or rewritten together with
// the record, as a copy gone wrong or a hand covering its tracks leaves them.
TEST(RunBinding, CatchesEverySubstitutionOfTheBoundFiles) {
  // Each case changes a copy of the files, of the record or of both, and expects the first
  // difference to begin with the given text. Changing the record along with a file gets past the
  // plain digest comparison, so those cases test what the result itself says about the run.
  Evidence e;
  const std::string work = lumivane::workorder::encodeWork(e.work);
  const auto result = resultWithScreenshot();
  // The names are part of what is bound as well as the bytes, so there are cases below for a frame
  // with other bytes and for one with another name.
  const std::vector<FrameFile> frames = {
      {"000-ready.png", "ready"}, {"001-event-0-reveal.png", "zero"}, {"002-final.png", kPng}};
  // The last member is optional as a whole: without it, nothing beside the result is looked at.
  // When it is present, an empty digest or an unset screenshot means that the file is gone, which
  // fails if the record names it.
  const RunFiles ran{work, printResult(result), FilesBeside{std::string(kPng), framesDigest(frames), Digest(kAmounts)}};
  // Made from the same bytes as the files, so the unchanged pair binds. The {} passes no clock,
  // which keeps the seed check out of these cases.
  const RunRecord run = runRecordOf(ran.work, ran.result, ran.beside->screenshot, 0, ran.beside->framesSha256, {},
                                    ran.beside->amountsSha256);

  // A result changed and the record rewritten to name its new bytes.
  auto rewritten = [](const std::function<void(lumivane::BrowserResult&)>& edit) {
    // The edit is captured by value because the returned function outlives the parameter. Each
    // call edits a fresh result and puts its digest into the record, so the result's bytes always
    // match and just the contents can disagree.
    return [edit](RunFiles& f, RunRecord& r) {
      auto changed = resultWithScreenshot();
      edit(changed);
      f.result = printResult(changed);
      r.resultSha256 = Digest(f.result);
    };
  };
  // Used without touching the record, so the digest alone has to give it away. The cases capture
  // it by reference, so it must live as long as they do.
  auto otherResult = result;
  otherResult.profile.language = "de";
  struct Case {
    const char* name;
    std::function<void(RunFiles&, RunRecord&)> change;
    std::string difference;  // start of the sentence, empty when bound
  };
  const std::vector<Case> cases = {
      {"the files as the run left them", [](RunFiles&, RunRecord&) {}, ""},
      {"nothing beside to look at (a result read from standard input)",
       [](RunFiles& f, RunRecord&) { f.beside.reset(); }, ""},
      {"another work order", [](RunFiles& f, RunRecord&) { f.work += " "; }, "work order: the run record names "},
      {"another result", [&](RunFiles& f, RunRecord&) { f.result = printResult(otherResult); },
       "result: the run record names "},
      {"the result without its line feed", [](RunFiles& f, RunRecord&) { f.result.pop_back(); },
       "result: the run record names "},
      {"a result that does not read, the record rewritten",
       [](RunFiles& f, RunRecord& r) {
         // The digest is renewed to fit, which leaves just the reading to fail: an array is valid
         // JSON but not a result.
         f.result = "[]\n";
         r.resultSha256 = Digest(f.result);
       },
       "result: these bytes do not read as a result"},
      {"the screenshot deleted after the run", [](RunFiles& f, RunRecord&) { f.beside->screenshot.reset(); },
       "screenshot: the run record names " + Digest(kPng) + ", but there is no screenshot.png beside the result"},
      {"a screenshot replaced after the run",
       [](RunFiles& f, RunRecord&) { f.beside->screenshot = "\x89PNG\r\n\x1a\nother"; },
       "screenshot: the run record names "},
      {"a screenshot where the run left none", [](RunFiles&, RunRecord& r) { r.screenshotSha256.clear(); },
       "screenshot: the result names " + Digest(kPng) + ", the run record names nothing"},
      {"a screenshot replaced and the record rewritten, the result not",
       [](RunFiles& f, RunRecord& r) {
         // File and record now agree with each other, and the new bytes are also 13 long. What
         // remains is the digest inside the result, which still names the first screenshot.
         f.beside->screenshot = "\x89PNG\r\n\x1a\nother";
         r.screenshotSha256 = Digest(*f.beside->screenshot);
       },
       "screenshot: the result names " + Digest(kPng) + ", the run record names "},
      {"the result's screenshot digest rewritten",
       rewritten([](lumivane::BrowserResult& r) { r.screenshot.sha256 = Digest("other"); }),
       "screenshot: the result names " + Digest("other") + ", the run record names " + Digest(kPng)},
      {"the result's screenshot size rewritten", rewritten([](lumivane::BrowserResult& r) { r.screenshot.bytes = 16; }),
       "screenshot: the result names 16 bytes, screenshot.png holds 13"},
      {"the result naming another file",
       rewritten([](lumivane::BrowserResult& r) { r.screenshot.path = "../other.png"; }),
       "screenshot: the result names the file \"../other.png\", not screenshot.png"},
      {"the record's runtime rewritten", [](RunFiles&, RunRecord& r) { r.runtime = "Chrome/1.0"; },
       "runtime: the run record names \"Chrome/1.0\", the result names \"Chrome/156.0.8078.149\""},
      {"the result's runtime rewritten", rewritten([](lumivane::BrowserResult& r) { r.runtime = "Chrome/1.0"; }),
       "runtime: the run record names \"Chrome/156.0.8078.149\", the result names \"Chrome/1.0\""},
      {"a Chromium run's record claiming WebKit", [](RunFiles&, RunRecord& r) { r.engine = "webkit"; },
       "engine: the run record names \"webkit\", the result's runtime \"Chrome/156.0.8078.149\", a run of chromium"},
      {"a Chromium run passed off as WebKit, record and result rewritten alike",
       [&](RunFiles& f, RunRecord& r) {
         // Applied at once to these files and this record. With the runtime then changed in both
         // places the two texts agree, and the difference is found between the runtime and the
         // engine the record still names.
         rewritten([](lumivane::BrowserResult& changed) { changed.runtime = "WebKit (Linux) 2.50.6"; })(f, r);
         r.runtime = "WebKit (Linux) 2.50.6";
       },
       "engine: the run record names \"chromium\", the result's runtime \"WebKit (Linux) 2.50.6\", a run of webkit"},
      {"a frame replaced after the run",
       [&](RunFiles& f, RunRecord&) {
         // Same names, other bytes in one frame. The digest is computed again as it would be from
         // the changed folder, and the shared list stays as it was.
         auto replaced = frames;
         replaced[1].png = "one";
         f.beside->framesSha256 = framesDigest(replaced);
       },
       "frames: the run record names "},
      {"a frame renamed after the run",
       [&](RunFiles& f, RunRecord&) {
         // Same bytes under another name, which must change the digest just as much.
         auto renamed = frames;
         renamed[1].name = "001-event-1-reveal.png";
         f.beside->framesSha256 = framesDigest(renamed);
       },
       "frames: the run record names "},
      {"frames removed after the run", [](RunFiles& f, RunRecord&) { f.beside->framesSha256.clear(); },
       "frames: the run record names " + framesDigest(frames) + ", but there are no frames beside the result"},
      {"frames added to a run that kept none", [](RunFiles&, RunRecord& r) { r.framesSha256.clear(); },
       "frames: the run record names nothing"},
      {"the amounts edited after the run",
       [](RunFiles& f, RunRecord&) { f.beside->amountsSha256 = Digest("{\"schema\":1,\"frames\":[{}]}\n"); },
       "amounts: the run record names " + Digest(kAmounts) + ", these bytes hash to "},
      {"the amounts removed after the run", [](RunFiles& f, RunRecord&) { f.beside->amountsSha256.clear(); },
       "amounts: the run record names " + Digest(kAmounts) + ", but there is no amounts.json beside the result"},
      {"amounts added to a run that read none", [](RunFiles&, RunRecord& r) { r.amountsSha256.clear(); },
       "amounts: the run record names nothing"},
      {"a run that printed no result",
       [](RunFiles&, RunRecord& r) {
         // The result's bytes are still there while the record names none, so a result that turns
         // up after a run without one is not accepted.
         r.exitStatus = 2;
         r.resultSha256.clear();
       },
       "result: the run record names nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies, so that a change made by one case is gone before the next.
    RunFiles files = ran;
    RunRecord record = run;
    c.change(files, record);
    const Binding b = bindingOf(record, files);
    EXPECT_EQ(b.check.id, "binding.run");
    // The check is reported whether it passes or fails; an empty expectation stands for a pass.
    EXPECT_EQ(b.check.status, c.difference.empty() ? "pass" : "fail");
    if (c.difference.empty()) {
      // The message is evaluated just when the expectation fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(b.differences.empty()) << b.differences.front();
    } else {
      ASSERT_FALSE(b.differences.empty());
      // Just the first sentence is compared, and just its start: one change may lead to further
      // differences, and many of the texts stop before a second digest.
      EXPECT_TRUE(b.differences.front().starts_with(c.difference)) << b.differences.front();
    }
  }
}

// Every file the record names is looked for in the folder: taken away, the
// binding names it instead of passing on what is left.
TEST(RunBinding, InAFolderEveryNamedFileMustBeThere) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "run-binding-test-").value();
  Evidence e;
  // This result names kPng as its screenshot, so the file laid out below has to hold exactly those
  // bytes.
  const std::string work = lumivane::workorder::encodeWork(e.work), result = printResult(resultWithScreenshot());
  const std::vector<FrameFile> frames = {{"000-ready.png", "ready"}, {"001-final.png", kPng}};
  // Lays the folder out from nothing for each case, because the case before may have removed a
  // part. ASSERT_THAT needs a function that returns void, and a failed write leaves this lambda
  // alone, not the test around it.
  auto lay = [&] {
    std::filesystem::remove_all(dir.path() + "/run");
    std::filesystem::create_directories(dir.path() + "/run/frames");
    for (const auto& f : frames)
      ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/run/frames/" + f.name, f.png), IsOk());
    ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/work.json", work), IsOk());
    ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/run/result.json", result), IsOk());
    ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/run/screenshot.png", kPng), IsOk());
    ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/run/amounts.json", kAmounts), IsOk());
    // The frames digest comes from the list in memory, so the check has to arrive at the same
    // value from the names and bytes it finds on disk.
    const auto run = runRecordOf(work, result, std::string(kPng), 0, framesDigest(frames), {}, Digest(kAmounts));
    ASSERT_THAT(platform::writeFilePrivate(dir.path() + "/run/run.json", writeRunRecord(run)), IsOk());
  };
  struct Case {
    const char* name;
    const char* removed;     // under the run's folder, nothing for none
    std::string difference;  // start of the first sentence, empty when bound
  };
  // A missing frames folder and a single missing frame read differently: the first says there are
  // no frames, the second that those present hash to something else.
  const Case cases[] = {
      {"everything there", nullptr, ""},
      {"no screenshot", "screenshot.png", "screenshot: the run record names " + Digest(kPng) + ", but there is no"},
      {"no frames folder", "frames", "frames: the run record names " + framesDigest(frames) + ", but there are no"},
      {"one frame gone", "frames/000-ready.png", "frames: the run record names " + framesDigest(frames) + ", these"},
      {"no amounts file", "amounts.json", "amounts: the run record names " + Digest(kAmounts) + ", but there is no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay();
    // remove_all takes a file as well as a folder with its contents, which the frames case needs.
    if (c.removed != nullptr) std::filesystem::remove_all(dir.path() + "/run/" + c.removed);
    auto b = bindingInFolder(dir.path() + "/work.json", dir.path() + "/run");
    // A missing file must not turn into an error: the call succeeds and the loss shows up as a
    // failed check with its sentence.
    ASSERT_THAT(b, IsOk());
    EXPECT_EQ(b->check.status, c.difference.empty() ? "pass" : "fail");
    if (!c.difference.empty()) {
      ASSERT_FALSE(b->differences.empty());
      EXPECT_TRUE(b->differences.front().starts_with(c.difference)) << b->differences.front();
    }
  }
}

// The seed a stepped run drew from, against the one the order's key gives;
// records from before (the work digest as seed, no clock at all) still read.
TEST(RunBinding, ChecksTheClockSeedAgainstTheOrdersKey) {
  Evidence e;
  // Nothing beside the result is given, so screenshot, frames and amounts stay out of it and the
  // seed is what can differ.
  const RunFiles ran{lumivane::workorder::encodeWork(e.work), printResult(e.result), std::nullopt};
  const RunRecord stepped = runRecordOf(ran.work, ran.result, std::nullopt, 0, "", kSteppedClock);
  // Differs from the order in the profile's name alone, which is enough to give another key and so
  // another seed.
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
         // The clock and the seed change together, since a run on the real clock has no seed to
         // record.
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
         // The record's digest follows the new text, so the work order itself still binds and the
         // seed is the one thing left that cannot be checked.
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
    // The changed record is written and read back before it is checked, so each form used here,
    // older ones included, also has to get through the strict reader.
    auto read = decodeRunRecord(writeRunRecord(record));
    ASSERT_THAT(read, IsOk());
    const Binding b = bindingOf(*read, files);
    EXPECT_EQ(b.check.status, c.difference.empty() ? "pass" : "fail");
    if (c.difference.empty()) {
      EXPECT_TRUE(b.differences.empty()) << b.differences.front();
    } else {
      // Exactly one difference, so a wrong seed must not bring along complaints about the work
      // order or the result.
      ASSERT_EQ(b.differences.size(), 1u);
      EXPECT_TRUE(b.differences.front().starts_with(c.difference)) << b.differences.front();
    }
  }
}

TEST(RunBinding, AnUnboundResultFailsAnOtherwisePassingVerdict) {
  Evidence e;
  auto report = verifyEvidence(e.work, e.result).value();
  // The starting point has to be a pass; otherwise the failure at the end would prove nothing
  // about the binding.
  ASSERT_TRUE(report.passed);
  const std::size_t checks = report.checks.size();

  const std::string result = printResult(e.result);
  // A copy, so that the second half can add a failing binding to a report that has none yet.
  auto bound = report;
  // No clock is recorded, so "w" need not decode and its digest is enough. A binding that holds
  // adds one check at the end and leaves the verdict as it was.
  addBinding(bound, bindingOf(runRecordOf("w", result, std::nullopt, 0), {"w", result}));
  EXPECT_EQ(bound.checks.size(), checks + 1);
  EXPECT_EQ(bound.checks.back().id, "binding.run");
  EXPECT_TRUE(bound.passed);
  EXPECT_EQ(bound.browserStatus, "pass");

  // The record names the digest of the real result while the files hold "other". This one failed
  // check must turn both the overall verdict and the browser status around.
  addBinding(report, bindingOf(runRecordOf("w", result, std::nullopt, 0), {"w", "other"}));
  EXPECT_EQ(report.checks.back().status, "fail");
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.browserStatus, "fail");
  EXPECT_TRUE(report.replayMatches) << "the replay checks do not depend on the run";
}

}  // namespace
