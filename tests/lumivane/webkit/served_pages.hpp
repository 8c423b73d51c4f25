#pragma once
// The fixture game with a few test pages beside it, served by the real
// origin from a private folder for the length of a test suite.
#include <map>
#include <memory>
#include <string>

#include "lumivane/origin/server.hpp"
#include "lumivane/work/types.hpp"
#include "support/fixture_game_order.hpp"

namespace webkittest {

class ServedPages {
 public:
  // `pages`: file name to content, written into the game's folder.
  ServedPages(const std::string& root, const std::map<std::string, std::string>& pages)
      : order_(
            root, "pages", "index.html",
            [pages](const std::string& game) {
              for (const auto& [name, content] : pages) toolstest::writeFile(game + "/" + name, content);
            },
            toolstest::FixtureGameOrder::Options{}) {
    auto work = lumivane::DecodeWork(toolstest::readFile(order_.work()));
    if (!work) throw std::runtime_error(work.error().text());
    auto server = lumivane::serveReplay(platform::Context::background(), root + "/pages/frontend", *work);
    if (!server) throw std::runtime_error(server.error().text());
    server_ = std::move(*server);
  }
  ~ServedPages() { server_->close(); }
  const std::string& origin() const { return server_->origin(); }
  std::string url(const std::string& page) const { return origin() + "/" + page; }
  // Requests the origin refused, as a server or as a proxy (for another host).
  std::int64_t denied() const { return server_->denied(); }

 private:
  toolstest::FixtureGameOrder order_;
  std::unique_ptr<lumivane::replayServer> server_;
};

}  // namespace webkittest
