#pragma once
// The worker's owner of one WebKit page helper (lumivane-webkit-page): its
// private folder (profile, home, temporary files, display cookie), its
// private display, the helper in a process group of its own, and the pipes
// between them. Nothing outlives `close`: the helper's group and anything
// that left it carrying its environment are ended and waited for (bounded),
// then the display, then the folder.
//
// Threads: the caller's thread (every command, every take of an event, and
// close), and a reader thread that cuts the helper's reply pipe and its
// standard error (where the library writes the browser's console) into
// lines, and queues replies and events.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

extern const platform::Error ErrHelperGone;        // "WebKit page helper ended"
extern const platform::Error ErrPageUnresponsive;  // "page stopped answering; its web process was ended"
extern const platform::Error ErrPageCommand;       // "WebKit page command failed"

struct WebKitPageOptions {
  std::string helperPath;  // empty: lumivane-webkit-page beside the running program
  std::string xvfbPath = "/usr/bin/Xvfb";
  std::string tempParent;  // empty: the system's temporary directory
  // The device pixel ratio: GTK scales the whole helper process, so one
  // helper serves one ratio.
  int deviceScale = 1;
  // The display in CSS pixels; the view must fit in it.
  int screenWidth = 2048;
  int screenHeight = 2048;
  std::chrono::milliseconds startDeadline{30000};
  // How long a command may wait for its answer. A command that touches the
  // page and gets none has the page's web process ended.
  std::chrono::milliseconds answerDeadline{15000};
  // Where the library's own diagnostics go (its lines that are not console
  // messages), not owned; -1: nowhere.
  int diagnosticsFd = -1;
};

struct ViewOptions {
  int width = 0;  // CSS pixels
  int height = 0;
  std::string userAgent;  // empty: the library's own
  bool reducedMotion = false;
  // "http://127.0.0.1:<port>": the only place the page may load from.
  std::string origin;
  // A loopback proxy every request goes through; empty: none.
  std::string proxy;
};

// What the helper reports unasked. Kinds are the protocol's event names
// (loadFinished, loadFailed, webProcessTerminated, refused, message, console).
struct PageEvent {
  std::string kind;
  std::string url;
  std::string detail;          // the failure, the end's reason, what was refused, the console line
  platform::json::Value body;  // a bridge message as the page posted it
};

// The name page scripts post bridge messages to:
// window.webkit.messageHandlers.lumivane.postMessage(value).
inline constexpr std::string_view kBridgeHandler = "lumivane";

class WebKitPage {
 public:
  static platform::Result<std::unique_ptr<WebKitPage>> start(const platform::Context& ctx,
                                                             const WebKitPageOptions& options);
  ~WebKitPage();
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;

  // The one view; answered once its content rules are in place.
  platform::Result<void> open(const platform::Context& ctx, const ViewOptions& view);
  // A script run at document start in every later page load of the top
  // frame, in the page's world or in the named isolated world.
  platform::Result<void> addDocumentStartScript(const platform::Context& ctx, std::string_view source,
                                                std::string_view world = {});
  // Starts the one navigation the policy allows; its end comes as an event.
  platform::Result<void> navigate(const platform::Context& ctx, std::string_view url);
  // The script's completion value as JSON (null for what JSON cannot hold);
  // in the page's world, or in the named isolated world.
  platform::Result<platform::json::Value> evaluate(const platform::Context& ctx, std::string_view script,
                                                   std::string_view world = {});
  // The visible viewport as PNG bytes, in device pixels.
  platform::Result<std::string> screenshot(const platform::Context& ctx);
  // Ends the page's web process (a crash from the page's side).
  platform::Result<void> terminateWebProcess(const platform::Context& ctx);

  // The next event, waiting while `ctx` lasts; ErrHelperGone once the
  // helper has ended and every event is taken.
  platform::Result<PageEvent> nextEvent(const platform::Context& ctx);
  // Events the queue had no room for (a page flooding the bridge).
  std::size_t eventsLost() const;

  const std::string& webkitVersion() const { return version_; }
  pid_t processGroup() const;
  int displayNumber() const;
  pid_t displayServer() const;
  const std::string& privateDir() const;

  // Safe to call twice; the destructor calls it.
  void close();

  struct State;

 private:
  explicit WebKitPage(std::unique_ptr<State> state);
  platform::Result<platform::json::Value::Object> command(const platform::Context& ctx, std::string_view op,
                                                          platform::json::Value::Object args, bool touchesPage);
  std::unique_ptr<State> s_;
  std::string version_;
  std::chrono::milliseconds answerDeadline_{15000};
};

// lumivane-webkit-page in the folder of the running program.
std::string defaultPageHelperPath();

}  // namespace lumivane
