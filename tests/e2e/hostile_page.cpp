/*
 * Builds a test page by filling in a snippet's placeholders and inserting the result into a copy
 * of the fixture's entry page. Both sources are read from the source tree, while the result goes
 * into the given front-end directory, which must already exist. Each step returns its error at
 * once, so the page is not opened for writing until the whole text is ready.
 */
#include "hostile_page.hpp"

#include <fstream>
#include <sstream>

namespace e2e {

namespace {

platform::Result<std::string> readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return platform::fail("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Copies the text between placeholders and looks up each key. In "a{{K}}b" with K set to 1, open
// is 1, close is 4 and the scan resumes at 6, giving "a1b". Keys are taken literally, so spaces
// inside the braces are part of the key.
platform::Result<std::string> fillIn(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string::npos) break;
    const std::size_t close = text.find("}}", open);
    if (close == std::string::npos) return platform::fail("unclosed placeholder");
    const std::string key = text.substr(open + 2, close - open - 2);
    auto value = values.find(key);
    if (value == values.end()) return platform::fail("no value for placeholder " + key);
    out.append(text, at, open - at);
    // The scan goes on in the template, not in the value, so braces inside a value are left as
    // they are.
    out += value->second;
    at = close + 2;
  }
  out.append(text, at);
  return out;
}

}  // namespace

platform::Result<void> writeHostilePage(const std::string& frontend, const std::string& misbehaviour,
                                        const std::map<std::string, std::string>& values) {
  const std::string fixtures = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures";
  LV_ASSIGN_OR_RETURN(std::string page, readText(fixtures + "/game/index.html"));
  LV_ASSIGN_OR_RETURN(const std::string snippet, readText(fixtures + "/hostile/" + misbehaviour + ".html"));
  LV_ASSIGN_OR_RETURN(const std::string filled, fillIn(snippet, values));
  // Searches from the end, so an earlier "</body>", for instance in a script's string, is not
  // taken for the closing tag.
  const std::size_t body = page.rfind("</body>");
  if (body == std::string::npos) return platform::fail("the fixture page has no </body>");
  page.insert(body, filled);
  std::ofstream out(frontend + "/" + kHostileEntry, std::ios::binary | std::ios::trunc);
  out << page;
  if (!out) return platform::fail("cannot write the hostile page");
  return {};
}

}  // namespace e2e
