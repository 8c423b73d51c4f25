// Signed outcomes end to end: one real lumivane-run batch signs its run
// records, and lumivane-report --trust accepts only what a trusted key
// signed, naming every other outcome in the release verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "lumivane/report/release_verdict.hpp"
#include "support/fixture_game_order.hpp"
#include "support/key_files.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The batch runs once and its outcome folder stays untouched: the gathering cases each alter a
// copy of it, and the verify cases further down read the original. Exit status 2 stands for a call
// that is refused, 1 for a signature or release that does not hold.
TEST(ReportTrust, GathersOnlyOutcomesATrustedKeySigned) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "report-trust-test-").value();
  const std::string& root = dir.path();
  // Made up front because the emptiness check after the run throws on a path that does not exist.
  fs::create_directories(root + "/tmp");
  const toolstest::FixtureGameOrder order(root, "orders", "index.html", nullptr, {.events = 3});
  const auto ours = keytest::makeKeyFiles(root + "/ours");
  const auto foreign = keytest::makeKeyFiles(root + "/foreign");
  const std::string run = root + "/run";

  // A key that cannot sign refuses the batch before its report is made.
  const auto refused =
      toolstest::runTool("lumivane-run", {"--sign-key", ours.publicPem, "--report", run, order.work()}, root);
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("not a PEM private key"));
  // The signed run below reports to this same path, so it starts without leftovers from the
  // refused one.
  EXPECT_FALSE(fs::exists(run));

  // The lambda confines the changed temp directory to this one run; the folder is used by nothing
  // else, so anything found in it afterwards came from the batch.
  const auto ran = [&] {
    toolstest::ScopedTmpdir privateTmp(root + "/tmp");
    return toolstest::runTool("lumivane-run", {"--sign-key", ours.privatePem, "--report", run, order.work()}, root);
  }();
  // Fatal, since every later case copies or reads this outcome.
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(fs::is_empty(root + "/tmp")) << "a browser profile or lock directory was left behind";
  const std::string outcome = run + "/orders/work";
  ASSERT_TRUE(fs::exists(outcome + "/run.json.sig")) << "each order's run record is signed";

  struct Case {
    const char* name;
    // One --trust option is passed per entry; an empty list passes none, which turns the signature
    // check off.
    std::vector<std::string> trust;
    // Changes the copy of the outcome in `copy`.
    std::function<void(const std::string& copy)> change;
    int exit;
    const char* unbound;  // the refusal, or nullptr when the outcome is accepted
  };
  // Shared by two cases that differ only in their trust list, so the same unsigned outcome is
  // accepted in one and refused in the other.
  const auto removeSignature = [](const std::string& copy) { fs::remove(copy + "/run.json.sig"); };
  const Case cases[] = {
      {"signed by a trusted key", {ours.publicPem}, nullptr, 0, nullptr},
      {"signed by one of several trusted keys", {foreign.publicPem, ours.publicPem}, nullptr, 0, nullptr},
      {"unsigned, gathered without trust as before", {}, removeSignature, 0, nullptr},
      {"unsigned", {ours.publicPem}, removeSignature, 1, "signed by no trusted key (there is no run.json.sig)"},
      {"signed by a foreign key", {foreign.publicPem}, nullptr, 1, "which is not trusted"},
      // The runtime is a claim no file backs: only the signature catches it.
      {"a record rewritten after signing",
       {ours.publicPem},
       [](const std::string& copy) {
         std::string record = toolstest::readFile(copy + "/run.json");
         // 11 is the length of the searched text, so the x lands just inside the value's opening
         // quote: "abc" would become "xabc". The record stays well-formed JSON and only its bytes
         // differ from what was signed.
         const auto at = record.find("\"runtime\":\"") + 11;
         record.insert(at, "x");
         toolstest::writeFile(copy + "/run.json", record);
       },
       1,
       "its signature does not match run.json's bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scratch = platform::TempDir::create(root, "case-").value();
    const std::string copy = scratch.path() + "/pods/results/0", out = scratch.path() + "/out";
    // Only the parent is made here; the recursive copy creates the last folder, 0, itself.
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy(outcome, copy, fs::copy_options::recursive);
    // A case with nullptr holds an empty std::function, and calling that would throw.
    if (c.change) c.change(copy);
    // The tool gets the folder two levels above the outcome, which sits in 0 rather than work, so
    // the outcome must be found by searching and matched to its order without help from the
    // folder's name.
    std::vector<std::string> args{"--out", out, "--orders", order.work(), scratch.path() + "/pods"};
    for (const auto& t : c.trust) args.insert(args.end(), {"--trust", t});
    const auto gathered = toolstest::runTool("lumivane-report", args, scratch.path());
    EXPECT_EQ(gathered.status, c.exit) << gathered.err;
    // The summary is read for failing cases too: a release that exits 1 still has its verdict
    // written.
    auto verdict = lumivane::report::readReleaseVerdict(toolstest::readFile(out + "/summary.json"));
    ASSERT_TRUE(verdict.has_value()) << gathered.err;
    if (c.unbound == nullptr) {
      EXPECT_EQ(verdict->passed, 1);
      EXPECT_THAT(verdict->unbound, IsEmpty());
      // The report's copy keeps the signature, so it can be checked again.
      EXPECT_EQ(fs::exists(out + "/orders/work/run.json.sig"), fs::exists(copy + "/run.json.sig"));
      continue;
    }
    EXPECT_EQ(verdict->passed, 0);
    EXPECT_THAT(verdict->missing, testing::ElementsAre("work")) << "an untrusted outcome is no outcome of its order";
    // One refused outcome shows up twice, its order as missing and its folder as unbound; the size
    // is asserted before the first element is read.
    ASSERT_EQ(verdict->unbound.size(), 1u);
    EXPECT_EQ(verdict->unbound[0].path, copy);
    EXPECT_THAT(verdict->unbound[0].why, HasSubstr(c.unbound));
    // This wording is common to all refusals, while the reason above tells them apart.
    EXPECT_THAT(gathered.err, HasSubstr("signed by no trusted key"));
  }

  // lumivane-verify checks the same signature of one outcome.
  struct VerifyCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* said;
  };
  const VerifyCase verifyCases[] = {
      {"signed by the trusted key",
       {"--run", outcome + "/run.json", "--trust", ours.publicPem},
       0,
       "\"id\":\"signature.run\",\"status\":\"pass\""},
      {"signed by no trusted key",
       {"--run", outcome + "/run.json", "--trust", foreign.publicPem},
       1,
       "which is not trusted"},
      {"--trust without a run record", {"--trust", ours.publicPem}, 2, "--trust needs --run"},
  };
  for (const auto& c : verifyCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Every case gets the same work order and result, so the last one lacks nothing but --run.
    args.insert(args.end(), {order.work(), outcome + "/result.json"});
    const auto verified = toolstest::runTool("lumivane-verify", args, root);
    EXPECT_EQ(verified.status, c.exit) << verified.err;
    EXPECT_THAT(verified.out + verified.err, HasSubstr(c.said));
  }

  // A trusted key file that holds no public key refuses the gathering.
  const auto badTrust = toolstest::runTool(
      "lumivane-report", {"--out", root + "/bad", "--orders", order.work(), "--trust", ours.privatePem, run}, root);
  // The run folder given here is the properly signed one, leaving the key file as the only cause
  // for refusal.
  EXPECT_EQ(badTrust.status, 2);
  EXPECT_THAT(badTrust.err, HasSubstr("not a PEM public key"));
}

}  // namespace
