/*
 * Checks a work's manifest and book, builds the replay body from them, opens the front-end
 * directory, and hands all of it to the origin that answers requests.
 */
#include "lumivane/origin/server.hpp"

#include "lumivane/origin/listener.hpp"
#include "lumivane/work/manifest.hpp"
#include "lumivane/work/replay_path.hpp"
#include "platform/confined_dir.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/replay_payload.hpp"

namespace lumivane {

Result<std::unique_ptr<replayServer>> serveReplay(const platform::Context& ctx, const std::string& frontendDir,
                                                  const Work& work, RunTrace* trace, OriginMode mode) {
  LV_TRY(validateManifest(work.frontend.schema, work.frontend.files));
  LV_ASSIGN_OR_RETURN(const auto book, releaseqa::ParseBook(work.book.bytes));
  // Built once, and served unchanged to every replay request; building it
  // also verifies the book against the scenario.
  LV_ASSIGN_OR_RETURN(auto payload, releaseqa::ReplayPayload(work.scenario, book));
  // Opened only after manifest and book have passed, so refused work leaves no directory handle or
  // listener behind.
  LV_ASSIGN_OR_RETURN(auto root, platform::ConfinedDir::open(frontendDir));
  // `trace` goes on as a bare pointer, so a non-null one has to outlive the server.
  return origin::startOrigin(
      ctx, origin::OriginSetup{std::move(root), work.entry, replayPath(work.scenario), std::move(payload),
                               work.frontend.files, trace, mode == OriginMode::Proxy});
}

}  // namespace lumivane
