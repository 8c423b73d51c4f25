#pragma once
// Starting the origin once its inputs are settled: the listener on
// 127.0.0.1, the accepting thread and a thread per connection.
#include <memory>
#include <string>
#include <vector>

#include "lumivane/origin/server.hpp"
#include "platform/confined_dir.hpp"

namespace lumivane::origin {

struct OriginSetup {
  platform::ConfinedDir root;  // the front-end directory, already open
  std::string entry;
  std::string replayPath;
  std::string payload;
  std::vector<File> files;  // the checked manifest
  RunTrace* trace = nullptr;
  bool proxy = false;  // see HandlerSetup
};

// On failure the directory is closed (with the setup) and a system error returned.
Result<std::unique_ptr<replayServer>> startOrigin(const platform::Context& ctx, OriginSetup setup);

}  // namespace lumivane::origin
