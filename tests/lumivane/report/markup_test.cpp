// Escaped markup: the escaper, and the writer whose elements open and close in order, texts and attribute
// values are escaped, void and self-closed elements by the document's kind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "lumivane/report/junit_report.hpp"
#include "lumivane/report/markup.hpp"
#include "platform/files.hpp"

namespace {

using namespace lumivane::report;

TEST(Markup, EscapesMarkupAndKeepsTextValid) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"tab\tline\nend\r", "tab\tline\nend\r"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"\xFF<", "\xEF\xBF\xBD&lt;"},
      // The noncharacters XML 1.0 forbids, beside the last it allows on each side.
      {"\xEF\xBF\xBD\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate, never UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(escapeMarkup(c.in), c.out) << c.in;
}

TEST(MarkupWriter, ElementsCloseInOrderAndEveryValueIsEscaped) {
  MarkupWriter w(MarkupKind::Html);
  {
    auto table = w.open("table", {{"class", "a\"b<c>"}});
    auto tr = w.open("tr");
    w.element("td", {{"title", "x' onmouseover='y"}}, "</td><script>");
    w.text("&");
  }
  EXPECT_EQ(w.str(),
            "<table class=\"a&quot;b&lt;c&gt;\"><tr><td title=\"x&#39; onmouseover=&#39;y\">&lt;/td&gt;&lt;script&gt;"
            "</td>&amp;</tr></table>");
}

TEST(MarkupWriter, EmptyElementsByKindAndBareAttributesInHtmlOnly) {
  struct Case {
    const char* name;
    MarkupKind kind;
    std::string want;
  };
  const Case cases[] = {
      {"html", MarkupKind::Html, "<img src=\"a.png\" alt=\"&lt;\"><line x1=\"1\"/><details open></details>"},
      {"xml", MarkupKind::Xml, "<img src=\"a.png\" alt=\"&lt;\"/><line x1=\"1\"/><details open=\"\"></details>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkupWriter w(c.kind);
    w.empty("img", {{"src", "a.png"}, {"alt", "<"}});
    w.selfClosed("line", {{"x1", "1"}});
    { auto d = w.open("details", {{"open", "", true}}); }
    EXPECT_EQ(w.take(), c.want);
  }
}

// What a real XML consumer makes of junit.xml when the game's texts hold
// every character XML 1.0 forbids: libxml2 (xmllint, from scripts/setup)
// must parse it.
TEST(Markup, JUnitWithEveryForbiddenCharacterParses) {
  std::string hostile = "controls";
  for (char c = 1; c < 0x20; ++c) hostile.push_back(c);
  hostile += "\x7f noncharacters \xEF\xBF\xBE\xEF\xBF\xBF surrogate \xED\xBF\xBF cut \xF0\x90 <&]]>\"'";
  OrderOutcome o;
  o.name = hostile;
  o.work = hostile + ".json";
  o.verdict = kFailed;
  o.exit = kExitFailed;
  o.failing = {"browser.events"};
  o.differences = {{"browser.events", hostile}};
  o.causes = {hostile};
  o.error = hostile;
  const std::string xml = junitXML(summarize({o}, 1));

  auto dir = platform::TempDir::create(platform::tempDirectory(), "markup-test-").value();
  const std::string path = dir.path() + "/junit.xml";
  ASSERT_TRUE(platform::writeFilePrivate(path, xml).has_value());
  ASSERT_EQ(::access("/usr/bin/xmllint", X_OK), 0) << "xmllint is missing: run scripts/setup";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/xmllint", "xmllint", "--noout", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << xml;
}

}  // namespace
