#pragma once
// A copy of the fixture game, changed by an edit, and a work order for it
// with a given entry page: the orders the stepped clock's tests run through
// lumivane-run.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tool_fixture.hpp"

namespace toolstest {

class FixtureGameOrder {
 public:
  struct Options {
    std::size_t events = 8;
    std::int64_t timeoutMs = 60000;
    std::uint64_t bookId = roundfixture::kBookId;    // orders of one baseline each need their own
    std::vector<std::string> actions = {};           // the profile's, "skip" or "turbo"
    std::optional<releaseqa::Profile> profile = {};  // the sample profile when absent
    std::string book = {};                           // the book's text; the sample round when empty
  };
  FixtureGameOrder(const std::string& root, const std::string& name, const std::string& entry,
                   const std::function<void(const std::string&)>& edit, const Options& options)
      : dir_(root + "/" + name) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_);
    fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", dir_ + "/frontend",
             fs::copy_options::recursive);
    if (edit) edit(dir_ + "/frontend");
    writeFile(dir_ + "/book.json",
              options.book.empty() ? roundfixture::bookText(options.events, options.bookId) : options.book);
    lumivane::workorder::Request req;
    req.frontendDir = dir_ + "/frontend";
    req.entry = entry;
    req.bookPath = dir_ + "/book.json";
    req.scenario.inputs = roundfixture::sampleInputs();
    req.scenario.selection = roundfixture::sampleSelection(options.bookId);
    req.scenario.profile = options.profile.value_or(roundfixture::sampleProfile());
    req.scenario.profile.actions = options.actions;
    req.timeoutMs = options.timeoutMs;
    auto built = lumivane::workorder::buildWork(req);
    if (!built) throw std::runtime_error(built.error().text());
    if (auto w = lumivane::workorder::writeWork(work(), built->work); !w) throw std::runtime_error(w.error().text());
  }
  std::string work() const { return dir_ + "/work.json"; }

 private:
  std::string dir_;
};

// An edit that writes `page`: the fixture's index.html with `snippet`
// inserted just before </body>.
inline std::function<void(const std::string&)> pageWith(const std::string& page, const std::string& snippet) {
  return [page, snippet](const std::string& game) {
    std::string html = readFile(game + "/index.html");
    const auto at = html.rfind("</body>");
    if (at == std::string::npos) throw std::runtime_error("the fixture's index.html has no </body>");
    html.insert(at, snippet);
    writeFile(game + "/" + page, html);
  };
}

// An edit that makes the fixture's win meter wrong as `amounts` says
// ("ten-times", "draws-other"; game.js tells what each draws and declares).
inline std::function<void(const std::string&)> amountsMode(const std::string& amounts) {
  return [amounts](const std::string& game) {
    std::string html = readFile(game + "/index.html");
    const std::string from = "data-fixture=\"\"";
    const auto at = html.find(from);
    if (at == std::string::npos) throw std::runtime_error("the fixture's index.html has no data-fixture=\"\"");
    html.replace(at, from.size(), from + " data-fixture-amounts=\"" + amounts + "\"");
    writeFile(game + "/index.html", html);
  };
}

}  // namespace toolstest
