#pragma once
// The line protocol between the worker and its WebKit page helper. The
// worker writes one JSON object per line on the helper's descriptor 3
// ({"id":N,"op":...}); the helper writes replies ({"id":N,"ok":true,...} or
// {"id":N,"ok":false,"error":"..."}) and events ({"event":...}) one per line
// on its descriptor 4. The helper's standard output is left to the browser
// library and its web processes, whose console lines arrive there.
#include <cstddef>
#include <string_view>

namespace lumivane::webkitpage {

// The descriptors the helper finds its two pipes on.
inline constexpr int kCommandFd = 3;
inline constexpr int kReplyFd = 4;

// A command line holds at most a script; a reply line at most a screenshot
// in Base64 (a 4096×4096 view at scale 3 is far below this as a PNG).
inline constexpr std::size_t kMaxCommandLine = std::size_t{16} << 20;
inline constexpr std::size_t kMaxReplyLine = std::size_t{256} << 20;
// A console line longer than this is cut (the rest of it is dropped).
inline constexpr std::size_t kMaxConsoleLine = 16384;

// Commands.
inline constexpr std::string_view kOpOpen = "open";              // width height userAgent reducedMotion origin proxy
inline constexpr std::string_view kOpAddScript = "addScript";    // source world
inline constexpr std::string_view kOpNavigate = "navigate";      // url
inline constexpr std::string_view kOpEvaluate = "evaluate";      // script world -> value
inline constexpr std::string_view kOpScreenshot = "screenshot";  // -> png (Base64)
inline constexpr std::string_view kOpTerminate = "terminate";    // ends the web process

// Events.
inline constexpr std::string_view kEventReady = "ready";                                // webkit: the library's version
inline constexpr std::string_view kEventLoadFinished = "loadFinished";                  // url
inline constexpr std::string_view kEventLoadFailed = "loadFailed";                      // url detail
inline constexpr std::string_view kEventWebProcessTerminated = "webProcessTerminated";  // detail
inline constexpr std::string_view kEventRefused = "refused";  // detail ("navigation", "newWindow"), url
inline constexpr std::string_view kEventMessage = "message";  // body: what the page posted, as JSON
inline constexpr std::string_view kEventConsole = "console";  // detail: the line (made by the worker)
inline constexpr std::string_view kEventDialog = "dialog";    // detail: alert, confirm, prompt or beforeunload

// Why a web process ended, as the helper reports it.
inline constexpr std::string_view kEndCrashed = "crashed";
inline constexpr std::string_view kEndMemory = "memory";
inline constexpr std::string_view kEndTerminated = "terminated";

inline constexpr std::string_view kRefusedNavigation = "navigation";
inline constexpr std::string_view kRefusedNewWindow = "newWindow";

}  // namespace lumivane::webkitpage
