#pragma once
// A page of the real browser with some of the page clock's parts loaded
// alone, on a page time the test holds (`fakeNow`), to compare what they do
// with what the browser's own functions do in the same page.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"

namespace clockparts {

// One browser for a whole suite; every `load` opens a fresh page of it.
class Browser {
 public:
  // Empty when no browser can start here (the error in `why`).
  static std::unique_ptr<Browser> start(std::string& why);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A new blank page with the parts of page_clock/ named in `parts`
  // (without ".js", in order) and the harness's helpers loaded; gives its
  // session, or "" with the error in `why`.
  std::string load(const std::vector<std::string>& parts, std::string& why);
  // Runs `body` as the body of an async function in page `session`; its
  // result as a string, or "threw: ..." / "failed: ..." when it did not give one.
  std::string run(const std::string& session, std::string_view body);

 private:
  Browser(platform::TempDir dir, std::unique_ptr<lumivane::cdp> conn);
  std::string evaluate(const std::string& session, const std::string& expression);
  platform::TempDir dir_;
  std::unique_ptr<lumivane::cdp> conn_;
  std::string targetId_;  // the page of the last `load`
};

}  // namespace clockparts
