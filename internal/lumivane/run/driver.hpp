#pragma once
// Conducts the round through the game's page-side adapter: waits for it,
// checks its declaration, starts the replay, exercises the requested
// controls, waits for completion and lets late events settle.
#include <functional>
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/run/frame_recorder.hpp"
#include "lumivane/run/pace.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/run/page_session.hpp"
#include "platform/context.hpp"

namespace lumivane {

inline constexpr const char* kAdapterProbe =
    "globalThis.__quillfernBrowserAdapter?{version:__quillfernBrowserAdapter.version,id:__quillfernBrowserAdapter.id,"
    "actions:__quillfernBrowserAdapter.actions}:null";
inline constexpr const char* kDeclarationRead =
    "({version:__quillfernBrowserAdapter.version,id:__quillfernBrowserAdapter.id,actions:__quillfernBrowserAdapter."
    "actions})";
inline constexpr const char* kReplayInvocation = "void __quillfernBrowserAdapter.invoke('replay').catch(()=>{});true";

// The invocation of a control; the name is inserted verbatim (only names
// isControl accepts ever reach it).
std::string controlInvocation(std::string_view control);

// Asked while the adapter is awaited: an error when it cannot come (the
// page's own code was refused), which ends the wait at once with it.
using AdapterCanCome = std::function<Result<void>()>;

// `onReady`, when given, is called once the adapter's declaration is accepted.
// With `frames`, a frame is kept at ready and after every completion. With
// `clock`, the page runs on the stepped clock and every wait is page time.
// Without `canCome` the adapter is awaited until the budget ends.
Result<void> driveBrowser(const platform::Context& budget, cdp& conn, std::string_view pageSession, observer& obs,
                          const Work& work, const std::function<void()>& onReady = {}, FrameRecorder* frames = nullptr,
                          PageClock* clock = nullptr, const AdapterCanCome& canCome = {});

// The same round over any engine's page, at the given pace.
Result<void> driveRound(const platform::Context& budget, PageSession& page, Pace& pace, observer& obs, const Work& work,
                        const std::function<void()>& onReady = {}, const AdapterCanCome& canCome = {});

}  // namespace lumivane
