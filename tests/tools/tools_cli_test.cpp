// The two commands as a pipeline runs them: arguments, exit statuses,
// standard output and the one line on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/report_print.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/work/types.hpp"
#include "support/tool_fixture.hpp"

namespace {

using toolstest::readFile;
using toolstest::runTool;
using toolstest::Workspace;
using toolstest::writeFile;

// A stat that fails for whatever reason counts as absent, and stat follows symbolic links, so a
// dangling link counts as absent too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Arguments that state the whole scenario as options, no scenario file.
std::vector<std::string> workorderArgs(const Workspace& ws, const std::string& entry, const std::string& out) {
  // A flat list in which a value directly follows its option. Tests rely on that layout: they
  // either append further options at the end or search for an option by name and overwrite the
  // element after it.
  std::vector<std::string> args{
      "--frontend",   ws.front,       "--entry",        entry,       "--book",     ws.book, "-o",           out,
      "--project-id", "demo-project", "--game-id",      "demo-game", "--revision", "r1",    "--mode",       "base",
      "--cost-x100",  "100",          "--profile-name", "desktop",   "--width",    "1280",  "--height",     "720",
      "--currency",   "EUR",          "--language",     "en",        "--action",   "spin",  "--timeout-ms", "30000"};
  // The loop bound below has to equal the number of names here. A digest is one character repeated
  // 64 times, taken from the position: i = 0 gives source=111...1 and i = 6 gives
  // animation=777...7, so two swapped inputs would show up as different digests.
  const char* names[] = {"source", "frontend", "math", "art", "sound", "motion", "animation"};
  for (int i = 0; i < 7; ++i) {
    args.push_back("--digest");
    args.push_back(std::string(names[i]) + "=" + std::string(64, static_cast<char>('1' + i)));
  }
  return args;
}

TEST(WorkorderCommand, OptionsAloneMakeTheSameWorkOrderAsTheLibrary) {
  Workspace ws;
  const std::string out = ws.tmp.path() + "/work.json";
  auto run = runTool("lumivane-workorder", workorderArgs(ws, "index.html", out), ws.tmp.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The request is copied and its timeout set to 30000 to agree with the --timeout-ms value in
  // workorderArgs. The other options have to state the same scenario as ws.request, otherwise the
  // comparison below fails.
  auto expected = lumivane::workorder::buildWork([&] {
    auto r = ws.request;
    r.timeoutMs = 30000;
    return r;
  }());
  ASSERT_TRUE(expected);
  // Comparing the file's text with the library's encoding covers the layout of the document as
  // well as its values.
  EXPECT_EQ(readFile(out), lumivane::workorder::encodeWork(expected->work));
}

TEST(WorkorderCommand, ExcludedFilesAreNotListed) {
  Workspace ws;
  const std::string out = ws.tmp.path() + "/work.json";
  auto args = workorderArgs(ws, "index.html", out);
  // One pattern with a wildcard and one bare name without; both have to take effect for index.html
  // to be the only file left.
  for (const char* pattern : {"*.css", "js"}) {
    args.push_back("--exclude");
    args.push_back(pattern);
  }
  auto run = runTool("lumivane-workorder", args, ws.tmp.path());
  ASSERT_EQ(run.status, 0) << run.err;
  auto work = lumivane::DecodeWork(readFile(out));
  ASSERT_TRUE(work);
  // Has to be an ASSERT, because the next line indexes the first element.
  ASSERT_EQ(work->frontend.files.size(), 1u);
  EXPECT_EQ(work->frontend.files[0].path, "index.html");
}

TEST(WorkorderCommand, TrapWarningsGoToStandardErrorAndTheOrderIsStillWritten) {
  Workspace ws;
  // Replaces the fixture's page with one that declares no icon, which brings on the favicon
  // warning. The page it replaces gives no warning, as the empty standard error in the first test
  // shows.
  writeFile(ws.front + "/index.html", "<!doctype html><script src=js/app.js></script>");
  const std::string out = ws.tmp.path() + "/work.json";
  // The element after --revision becomes 1.0:rc. A colon is within the pattern for revisions, so
  // the value is accepted with a warning, unlike the plus sign among the refusals below. The
  // search relies on --revision being in the list.
  auto args = workorderArgs(ws, "index.html", out);
  *(std::find(args.begin(), args.end(), "--revision") + 1) = "1.0:rc";
  auto run = runTool("lumivane-workorder", args, ws.tmp.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  auto work = lumivane::DecodeWork(readFile(out));
  ASSERT_TRUE(work);
  EXPECT_EQ(work->scenario.inputs.revision, "1.0:rc");
  const std::string prefix = "lumivane-workorder: warning: ";
  // rfind with position 0 can match only at the start of the string, so this is a prefix test. The
  // favicon warning must therefore be the first line.
  EXPECT_EQ(run.err.rfind(prefix + "no favicon.ico at the front-end's root", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\n" + prefix + "member \"inputs.revision\": \"1.0:rc\""), std::string::npos) << run.err;
  // Two line ends mean two warnings and nothing else. The check before this one looks for a line
  // end ahead of the second warning, so it cannot be satisfied by text in the middle of the first.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

TEST(WorkorderCommand, RefusalsExitWithStatusTwoAndWriteNothing) {
  struct Case {
    const char* name;
    // May change the workspace before it returns the arguments, which is why it takes the
    // workspace by non-const reference.
    std::function<std::vector<std::string>(Workspace&, const std::string& out)> args;
    // A function and not a fixed string, because some messages contain paths that exist only once
    // the case has its own workspace.
    std::function<std::string(const Workspace&)> err;
  };
  const std::vector<Case> cases = {
      {"link leading outside",
       [](Workspace& w, const std::string& out) {
         // The target is written first so that the link resolves to a real file. The refusal then
         // has to come from where the link leads and not from a link that leads nowhere.
         writeFile(w.tmp.path() + "/secret.txt", "s");
         EXPECT_EQ(::symlink("../secret.txt", (w.front + "/leak.txt").c_str()), 0);
         return workorderArgs(w, "index.html", out);
       },
       [](const Workspace& w) {
         return "lumivane-workorder: " + w.front + "/leak.txt: symbolic link leads outside the directory\n";
       }},
      {"entry not in the directory",
       [](Workspace& w, const std::string& out) { return workorderArgs(w, "start.html", out); },
       [](const Workspace&) {
         return std::string(
             "lumivane-workorder: entry start.html is not a file listed from the front-end directory (missing, or "
             "left out by --exclude); the origin would answer 404\n");
       }},
      {"revision with a plus",
       [](Workspace& w, const std::string& out) {
         // In 2.1+exp the characters 2.1 fit the pattern and the plus does not, so the value is
         // refused as a whole.
         auto a = workorderArgs(w, "index.html", out);
         *(std::find(a.begin(), a.end(), "--revision") + 1) = "2.1+exp";
         return a;
       },
       [](const Workspace&) {
         return std::string(
             "lumivane-workorder: scenario: member \"inputs.revision\": \"2.1+exp\" does not match "
             "^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$\n");
       }},
      {"digest without a name",
       [](Workspace& w, const std::string& out) {
         auto a = workorderArgs(w, "index.html", out);
         a.push_back("--digest");
         // The value is 64 hexadecimal digits, well formed as a SHA-256, so the missing name and
         // equals sign are the only thing to refuse.
         a.push_back(std::string(64, 'a'));
         return a;
       },
       [](const Workspace&) {
         return "lumivane-workorder: --digest " + std::string(64, 'a') + ": expected NAME=SHA256\n";
       }},
      // Judged with the command line, before the scenario file is read.
      {"digest of an unknown input",
       [](Workspace& w, const std::string& out) {
         auto a = workorderArgs(w, "index.html", out);
         // Two mistakes at once: the input name colour is unknown and the scenario file is absent.
         // Only the first may be reported, which fixes the order of the checks. The literals are
         // wrapped in std::string because the braced list needs a single element type.
         for (const std::string& more : {std::string("--digest"), "colour=" + std::string(64, 'a'),
                                         std::string("--scenario"), w.tmp.path() + "/none.json"}) {
           a.push_back(more);
         }
         return a;
       },
       [](const Workspace&) {
         return std::string(
             "lumivane-workorder: --digest colour: unknown input (one of source, frontend, math, art, sound, motion, "
             "animation)\n");
       }},
      {"scenario file that does not exist",
       [](Workspace& w, const std::string& out) {
         auto a = workorderArgs(w, "index.html", out);
         a.push_back("--scenario");
         // The same absent file as in the case before, this time with valid digests, so the
         // command gets as far as opening it.
         a.push_back(w.tmp.path() + "/none.json");
         return a;
       },
       [](const Workspace& w) {
         // The path appears twice: once where the command says which input it was reading, and
         // once in the error from opening it.
         return "lumivane-workorder: scenario " + w.tmp.path() + "/none.json: open " + w.tmp.path() +
                "/none.json: no such file or directory\n";
       }},
  };
  // A case gets a fresh workspace, so a link or file planted by one cannot affect the next.
  // SCOPED_TRACE adds the case's name to a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    const std::string out = ws.tmp.path() + "/work.json";
    auto run = runTool("lumivane-workorder", c.args(ws, out), ws.tmp.path());
    EXPECT_EQ(run.status, 2);
    // Compares the whole of standard error, so an additional warning or usage text would fail the
    // case.
    EXPECT_EQ(run.err, c.err(ws));
    // The arguments did name this output path, so its absence shows that the refusal came before
    // anything was written there.
    EXPECT_FALSE(exists(out));
  }
}

TEST(WorkorderCommand, HelpAndUnknownOptions) {
  Workspace ws;
  // Help has to succeed without the options that a real run is given, and it goes to standard
  // output.
  auto help = runTool("lumivane-workorder", {"--help"}, ws.tmp.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--frontend"), std::string::npos);
  EXPECT_NE(help.out.find("--exclude"), std::string::npos);
  auto args = workorderArgs(ws, "index.html", ws.tmp.path() + "/work.json");
  // Appended to an otherwise complete command line, so the unknown option is the only reason for
  // status 2.
  args.push_back("--bogus");
  auto unknown = runTool("lumivane-workorder", args, ws.tmp.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
}

// A work order on disk and results printed the way the worker prints them.
struct VerifyFiles {
  // Has to stay the first member: members are initialized in declaration order, and the
  // constructor builds the two paths from ws.tmp.
  Workspace ws;
  std::string work, result;
  // A result that agrees with the order in the checks on the recorded run. Tests copy it and spoil
  // the copy, so the failure they see comes from their own change.
  lumivane::BrowserResult passing;

  // Writes the work order but not the result. A test has to call print, or write the file itself,
  // before a run that is meant to read it.
  VerifyFiles() : work(ws.tmp.path() + "/work.json"), result(ws.tmp.path() + "/result.json") {
    auto built = lumivane::workorder::buildWork(ws.request).value();
    EXPECT_TRUE(lumivane::workorder::writeWork(work, built.work));
    const auto& s = built.work.scenario;
    // Must not be empty: a result without a runtime is refused with status 2 before it gets a
    // verdict, as a case further down shows.
    passing.runtime = "Chrome/156.0.8078.149";
    // Profile, events and payout are taken from the scenario itself, so that they match what the
    // verifier compares them with.
    passing.profile = s.profile;
    passing.events = *s.events;
    passing.completed = true;
    passing.displayedPayoutX100 = s.payoutX100;
  }
  // Overwrites the file at the same path, so one VerifyFiles can serve several runs with different
  // results.
  void print(const lumivane::BrowserResult& r) const { writeFile(result, lumivane::printResult(r)); }
};

TEST(VerifyCommand, ExitStatusFollowsTheVerdict) {
  VerifyFiles f;
  f.print(f.passing);
  auto pass = runTool("lumivane-verify", {f.work, f.result}, f.ws.tmp.path());
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.err, "");
  // Looks at the end of the report only, including the closing line end, so checks added earlier
  // in the report do not disturb this test.
  EXPECT_TRUE(pass.out.ends_with(",\"replayMatches\":true,\"browserStatus\":\"pass\",\"passed\":true}\n")) << pass.out;

  auto withError = f.passing;
  withError.errors = {"console: \"boom\""};
  f.print(withError);
  // The dash takes the result from standard input, which runTool feeds from the file given as its
  // last argument.
  auto fail = runTool("lumivane-verify", {"--text", f.work, "-"}, f.ws.tmp.path(), f.result);
  // Status 1 means the evidence was read and judged a failure; status 2 is kept for input or
  // options that could not be used.
  EXPECT_EQ(fail.status, 1) << fail.err;
  EXPECT_NE(fail.out.find("\nbrowser.errors     fail    Runner reported no runtime errors.\n"), std::string::npos)
      << fail.out;
  EXPECT_NE(fail.out.find("\nPassed:              no\n"), std::string::npos) << fail.out;
}

TEST(VerifyCommand, TextSaysWhatDiffersWhileTheJsonReportStaysAsItWas) {
  VerifyFiles f;
  auto stopped = f.passing;
  // Keeps event 0 only. The saved trace has three events, so 1 and 2 are missing, which the text
  // states as event 1 and the 1 after it.
  stopped.events.resize(1);
  stopped.completed = false;
  stopped.displayedPayoutX100 = "0";
  stopped.profile.language = "de";
  // This text is expected under browser.events as a problem, next to the missing events it belongs
  // to.
  stopped.errors = {"started event differs from saved replay"};
  f.print(stopped);
  auto text = runTool("lumivane-verify", {"--text", f.work, f.result}, f.ws.tmp.path());
  EXPECT_EQ(text.status, 1) << text.err;
  // The width of the two columns before the description: browser.profile is 15 characters plus 4
  // spaces, and fail is 4 plus 4 spaces, which makes 27. Details line up under the description.
  const std::string indent(27, ' ');
  // An entry joins a table row and its details into one string, so the search also proves that
  // nothing stands between them.
  for (const std::string& line : {
           "browser.profile    fail    Recorded device profile and actions match the requested run.\n" + indent +
               "- profile language: requested \"en\", observed \"de\"\n",
           "browser.events     fail    Completed event handlers match the saved ordered trace.\n" + indent +
               "- event 1 (reveal) and the 1 after it: saved, not presented\n" + indent +
               "- saved event 1 (reveal) in the book: {\"board\":[1,3],\"index\":1,\"note\":\"step "
               "1\",\"type\":\"reveal\"}\n" +
               indent + "- problem: started event differs from saved replay\n",
           "browser.payout     fail    Reported displayed payout matches the published book.\n" + indent +
               "- displayed payout x100: saved \"150\", displayed \"0\"\n",
       }) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  // Without a trace the text has to begin with the table's heading.
  EXPECT_EQ(text.out.rfind("CHECK", 0), 0u) << "no trace, no causes";

  // With the run's trace, what ended the run leads the table.
  const std::string trace = f.ws.tmp.path() + "/trace.json";
  // The failure happened in the navigated phase with the run budget of 30000 ms used up. The
  // expected sentence is put together from the last phase and the budget, and the raw error text
  // is not part of it.
  writeFile(trace, R"({"phases":[{"name":"navigated","atMs":5}],"failures":[{"phase":"navigated",)"
                   R"("budget":"run budget 30000 ms","error":"context deadline exceeded"}]})");
  auto traced = runTool("lumivane-verify", {"--text", "--trace", trace, f.work, f.result}, f.ws.tmp.path());
  EXPECT_EQ(traced.status, 1) << traced.err;
  // The match starts at position 0 and runs up to CHECK, so the causes come first and nothing else
  // stands between them and the table.
  EXPECT_EQ(traced.out.rfind("Why the run ended:\n- the game adapter never became ready (last phase reached: "
                             "\"navigated\"); the run budget of 30000 ms ended\n\nCHECK",
                             0),
            0u)
      << traced.out;

  // With the trace's comparisons, the event sentences the batch report shows
  // lead what differs under browser.events.
  writeFile(trace,
            R"({"phases":[{"name":"navigated","atMs":5}],"failures":[],"comparisons":[)"
            R"({"atMs":9,"index":1,"type":"reveal","match":false,"path":"/amount","saved":20,"presented":25}]})");
  // This trace lists no failures but one comparison: event 1, path /amount, saved 20, presented
  // 25. Those values appear in the sentence expected below.
  auto compared = runTool("lumivane-verify", {"--text", "--trace", trace, f.work, f.result}, f.ws.tmp.path());
  EXPECT_EQ(compared.status, 1) << compared.err;
  const std::string sentence = "- event 1 (reveal): presented differs at /amount: saved 20, presented 25\n";
  // Has to be an ASSERT: if the sentence were absent, find would give npos, the largest value, and
  // the first order check below would pass for the wrong reason.
  ASSERT_NE(compared.out.find(sentence), std::string::npos) << compared.out;
  EXPECT_LT(compared.out.find("browser.events"), compared.out.find(sentence));
  // Together with the line above, this places the sentence after the browser.events row begins and
  // before the browser.payout row.
  EXPECT_LT(compared.out.find(sentence), compared.out.find("browser.payout"));

  auto json = runTool("lumivane-verify", {f.work, f.result}, f.ws.tmp.path());
  EXPECT_EQ(json.status, 1);
  auto work = lumivane::DecodeWork(readFile(f.work)).value();
  auto result = lumivane::verdict::decodeResult(readFile(f.result)).value();
  // The expected report comes from the library, fed with the same two files the command read, so
  // the command may add nothing of its own to the JSON.
  EXPECT_EQ(json.out, lumivane::verdict::reportJSON(lumivane::verdict::verifyEvidence(work, result).value()));
  // The result itself carries an error containing this word, so the check also shows that the JSON
  // report does not repeat the runner's error text.
  EXPECT_EQ(json.out.find("differs"), std::string::npos);
}

TEST(VerifyCommand, MalformedInputsExitWithStatusTwo) {
  struct Case {
    const char* name;
    // Prepares the files as well as the arguments. The constructor has already written a valid
    // work order, so a case changes only what it is about.
    std::function<std::vector<std::string>(VerifyFiles&)> args;
    std::function<std::string(const VerifyFiles&)> err;
  };
  const std::vector<Case> cases = {
      {"result with an unknown member",
       [](VerifyFiles& f) {
         // Cuts off the closing brace and line end, the last two characters, then adds a member
         // and closes the object again. The text stays well-formed JSON, so the unknown member is
         // what gets refused.
         std::string printed = lumivane::printResult(f.passing);
         writeFile(f.result, printed.substr(0, printed.size() - 2) + ",\"verdict\":\"pass\"}\n");
         return std::vector<std::string>{f.work, f.result};
       },
       [](const VerifyFiles& f) {
         return "lumivane-verify: result " + f.result + ": browser QA: invalid or changed evidence\n";
       }},
      {"result that the observation rules refuse",
       [](VerifyFiles& f) {
         // With an empty runtime the file still decodes, and the refusal comes from the rules
         // applied afterwards. That is why this message names no file, unlike the case above.
         auto r = f.passing;
         r.runtime.clear();
         f.print(r);
         return std::vector<std::string>{f.work, f.result};
       },
       [](const VerifyFiles&) {
         return std::string(
             "lumivane-verify: invalid release QA artifact: observation attribution and commitments required\n");
       }},
      {"work order that is not one",
       [](VerifyFiles& f) {
         // The result file stands in for both inputs. It is valid as a result, so the message has
         // to blame the work order.
         f.print(f.passing);
         return std::vector<std::string>{f.result, f.result};
       },
       [](const VerifyFiles& f) {
         return "lumivane-verify: work order " + f.result + ": browser QA: invalid or changed evidence\n";
       }},
      {"run record that is not one",
       [](VerifyFiles& f) {
         f.print(f.passing);
         return std::vector<std::string>{"--run", f.result, f.work, f.result};
       },
       [](const VerifyFiles& f) {
         return "lumivane-verify: run record " + f.result + ": browser QA: invalid or changed evidence\n";
       }},
      {"missing result",
       [](VerifyFiles& f) {
         // No result is printed here; the path names a file that was never created.
         return std::vector<std::string>{f.work, f.ws.tmp.path() + "/none.json"};
       },
       [](const VerifyFiles& f) {
         return "lumivane-verify: result " + f.ws.tmp.path() + "/none.json: open " + f.ws.tmp.path() +
                "/none.json: no such file or directory\n";
       }},
      // Refused combinations of options, before any input is read: a
      // missing result is not what is reported.
      {"--update-baseline without --baseline",
       [](VerifyFiles& f) {
         return std::vector<std::string>{"--update-baseline", f.work, f.ws.tmp.path() + "/none.json"};
       },
       [](const VerifyFiles&) { return std::string("lumivane-verify: --update-baseline needs --baseline\n"); }},
      {"--baseline with the result on standard input",
       [](VerifyFiles& f) {
         // The work order path is a missing file, so the expected message shows that the dash
         // combined with --baseline is refused before the order is opened.
         return std::vector<std::string>{"--baseline", f.ws.tmp.path() + "/baseline", f.ws.tmp.path() + "/none.json",
                                         "-"};
       },
       [](const VerifyFiles&) {
         return std::string("lumivane-verify: --baseline needs the result in the folder of its frames, not - \n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyFiles f;
    // The arguments are built before the tool starts, so the changes a case makes to the files are
    // in place when it runs.
    auto run = runTool("lumivane-verify", c.args(f), f.ws.tmp.path());
    EXPECT_EQ(run.status, 2);
    // A refused input must leave standard output empty, so a pipeline reading it never gets part
    // of a report.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err(f));
  }
}

// The files one run leaves (work order, result, screenshot and run record in
// one folder), and the ways they get mixed up afterwards. Each mix-up passes
// unbound, since the result names nothing of its inputs, and fails bound.
TEST(VerifyCommand, TheRunRecordCatchesResultsThatAreNotThisOrders) {
  struct Case {
    const char* name;
    // Changes the files after the run; gives the order to verify against.
    std::function<std::string(VerifyFiles&)> mixUp;
    // Only the start of the sentence that names the differing file; what the record names after it
    // is not compared.
    const char* difference;
  };
  // Writes a second order beside the first, leaving f.work as it was. The change has to run before
  // buildWork, since it may alter the front-end's files as well as the request. It is an auto
  // parameter because the cases pass different lambdas.
  const auto otherOrder = [](VerifyFiles& f, auto change) {
    auto request = f.ws.request;
    change(request);
    std::string path = f.ws.tmp.path() + "/other-work.json";
    EXPECT_TRUE(lumivane::workorder::writeWork(path, lumivane::workorder::buildWork(request).value().work));
    return path;
  };
  const std::vector<Case> cases = {
      {"a result swapped between two orders of a batch",
       [&](VerifyFiles& f) { return otherOrder(f, [](lumivane::workorder::Request& r) { r.timeoutMs += 1000; }); },
       "work order: the run record names "},
      {"a result from an earlier build of the same front-end",
       [&](VerifyFiles& f) {
         // The request stays the same and only the content of js/app.js changes, so the new order
         // differs from the first solely through the files it was built from.
         return otherOrder(
             f, [&](lumivane::workorder::Request&) { writeFile(f.ws.front + "/js/app.js", "globalThis.x = 2;\n"); });
       },
       "work order: the run record names "},
      {"a screenshot replaced after the run",
       [](VerifyFiles& f) {
         // Starts with the same PNG signature as the first screenshot and differs only after it.
         // The command line never names the screenshot, so the command has to find it in the
         // folder by itself.
         writeFile(f.ws.tmp.path() + "/screenshot.png", "\x89PNG\r\n\x1a\nreplaced");
         return f.work;
       },
       "screenshot: the run record names "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyFiles f;
    const std::string screenshot = f.ws.tmp.path() + "/screenshot.png", run = f.ws.tmp.path() + "/run.json";
    f.print(f.passing);
    writeFile(screenshot, "\x89PNG\r\n\x1a\nshot");
    // The record is made from the files as they are on disk, so it has to be written after the
    // result and screenshot and before mixUp changes anything.
    writeFile(run, lumivane::verdict::writeRunRecord(
                       lumivane::verdict::runRecordOf(readFile(f.work), readFile(f.result), readFile(screenshot), 0)));
    // The control: with untouched files the record must pass, so a later failure can only come
    // from the mix-up.
    auto asRun = runTool("lumivane-verify", {"--run", run, f.work, f.result}, f.ws.tmp.path());
    EXPECT_EQ(asRun.status, 0) << asRun.out << asRun.err;
    EXPECT_NE(asRun.out.find("{\"id\":\"binding.run\",\"status\":\"pass\""), std::string::npos) << asRun.out;

    const std::string work = c.mixUp(f);
    // The same result still passes against the wrong order or beside the wrong screenshot, and the
    // text says that no record was given.
    auto unbound = runTool("lumivane-verify", {"--text", work, f.result}, f.ws.tmp.path());
    EXPECT_EQ(unbound.status, 0) << unbound.out << unbound.err;
    EXPECT_NE(unbound.out.find("\nBound to order:      no run record given"), std::string::npos) << unbound.out;

    // Differs from the run above only by --run, so the change from status 0 to 1 is due to the
    // record alone.
    auto bound = runTool("lumivane-verify", {"--text", "--run", run, work, f.result}, f.ws.tmp.path());
    EXPECT_EQ(bound.status, 1) << bound.out << bound.err;
    EXPECT_NE(bound.out.find("\nbinding.run        fail    "), std::string::npos) << bound.out;
    EXPECT_NE(bound.out.find("- " + std::string(c.difference)), std::string::npos) << bound.out;
    EXPECT_NE(bound.out.find("\nBound to order:      no\n"), std::string::npos) << bound.out;
  }
}

}  // namespace
