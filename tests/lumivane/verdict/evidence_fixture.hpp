#pragma once
// A work order built by the work-order tool's library from the tools'
// workspace, and the result a correct game would make the worker print for it.
#include "lumivane/work/types.hpp"
#include "support/tool_fixture.hpp"

namespace verdicttest {

using lumivane::BrowserResult;
using lumivane::Work;

struct Evidence {
  toolstest::Workspace ws;
  Work work;
  BrowserResult result;

  Evidence() {
    work = lumivane::workorder::buildWork(ws.request).value().work;
    const auto& s = work.scenario;
    result.runtime = "Chrome/156.0.8078.149";
    result.adapter = "lumen-reels-fixture";
    result.profile = s.profile;
    result.events = *s.events;
    result.completed = true;
    result.displayedPayoutX100 = s.payoutX100;
    result.lifecycle = {1, 1, false};
  }
};

}  // namespace verdicttest
