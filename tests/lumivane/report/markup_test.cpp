// Escaped markup: the escaper, and the writer whose elements open and close in order, texts and attribute
// values are escaped, void and self-closed elements by the document's kind.
#include <gtest/gtest.h>

#include "lumivane/report/markup.hpp"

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

}  // namespace
