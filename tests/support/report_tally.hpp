#pragma once
// Whether every format of a report folder states one tally: summary.json's
// own counts and its release, junit.xml as a real XML consumer (xmllint)
// reads it, index.html and the tool's standard error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumivane/report/markup.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "support/tool_fixture.hpp"

namespace toolstest {

// xmllint's answer to an XPath 1.0 expression about `file`, nullopt when the
// file does not parse as XML (or xmllint is not there).
inline std::optional<std::string> xpath(const std::string& file, const std::string& expression) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::close(out[0]);
    ::execlp("xmllint", "xmllint", "--nonet", "--xpath", expression.c_str(), file.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The release in `report`/summary.json, after checking that every other
// format says the same of it; `toolStderr` is what the tool that wrote the
// report said on standard error.
inline lumivane::report::ReleaseVerdict expectOneTally(const std::string& report, const std::string& toolStderr) {
  using namespace lumivane::report;
  const std::string summaryText = readFile(report + "/summary.json");
  auto release = readReleaseVerdict(summaryText);
  auto summary = readSummary(summaryText);
  if (!release || !summary) {
    ADD_FAILURE() << "summary.json unreadable: " << summaryText;
    return {};
  }
  const ReleaseVerdict& r = *release;
  const std::string tally = tallySentence(r);
  EXPECT_EQ(summary->passed, r.passed);
  EXPECT_EQ(summary->failed, r.failed);
  EXPECT_EQ(summary->errors, r.errors);
  EXPECT_EQ(summary->refused, r.refused);
  EXPECT_EQ(summary->missing, static_cast<std::int64_t>(r.missing.size()));
  EXPECT_EQ(r.passed + r.failed + r.errors + r.refused + static_cast<std::int64_t>(r.missing.size()), r.planned);
  EXPECT_THAT(toolStderr, ::testing::HasSubstr(": " + tally + ";"));
  EXPECT_THAT(readFile(report + "/index.html"), ::testing::HasSubstr(escapeMarkup(tally)));

  const std::string junit = report + "/junit.xml";
  const auto n = [](std::size_t v) { return std::to_string(v); };
  const std::string cases = "count(/testsuite/testcase)";
  EXPECT_EQ(xpath(junit, "string(/testsuite/properties/property[@name='tally']/@value)"), tally) << "junit.xml";
  EXPECT_EQ(xpath(junit, "concat(/testsuite/@tests, ' ', " + cases + ")"),
            n(r.planned + r.unbound.size()) + " " + n(r.planned + r.unbound.size()));
  // The suite's counts are those of its cases: a case fails with any
  // failure, and is an error with an error and no failure.
  EXPECT_EQ(xpath(junit, "string(/testsuite/@failures)"), xpath(junit, "string(count(/testsuite/testcase[failure]))"));
  EXPECT_EQ(xpath(junit, "string(/testsuite/@errors)"),
            xpath(junit, "string(count(/testsuite/testcase[error and not(failure)]))"));
  // Whatever keeps the release from passing is a failing case.
  EXPECT_EQ(xpath(junit,
                  "concat(count(//testcase[failure/@type='missing']), ' ', "
                  "count(//testcase[failure/@type='flaky']), ' ', count(//testcase[failure/@type='unbound']), "
                  "' ', count(//testcase[properties/property/@name='duplicate']))"),
            n(r.missing.size()) + " " + n(r.flaky.size()) + " " + n(r.unbound.size()) + " " + n(r.duplicate.size()));
  const std::size_t notPassed = static_cast<std::size_t>(r.planned - r.passed) + r.unbound.size();
  EXPECT_EQ(xpath(junit, "string(count(/testsuite/testcase[failure or error]))"), n(notPassed));
  for (const auto& name : r.flaky) {
    EXPECT_EQ(xpath(junit, "string(/testsuite/testcase[@name='" + name + "']/failure[1]/@type)"), "flaky") << name;
  }
  return r;
}

}  // namespace toolstest
