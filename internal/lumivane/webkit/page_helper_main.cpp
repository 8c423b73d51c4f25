// lumivane-webkit-page: the worker's WebKit page helper. Started and owned
// by the worker (never by hand): argv[1] is the private profile folder, the
// display comes in DISPLAY and XAUTHORITY, commands on descriptor 3 and
// replies and events on descriptor 4, one JSON line each. It ends when the
// worker closes descriptor 3.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lumivane/webkit/page_helper.hpp"
#include "lumivane/webkit/page_protocol.hpp"
#include "platform/io.hpp"

namespace {

using namespace lumivane::webkitpage;

constexpr std::string_view kCommandTooLong = "command line too long";

// Cuts descriptor 3 into lines; a line over the cap is refused whole.
struct CommandReader {
  PageHelper* helper = nullptr;
  std::string buffer;
  bool skipping = false;  // inside a line that went over the cap

  // False once the worker has closed its end.
  bool readAvailable() {
    char chunk[65536];
    const ssize_t n = platform::readSome(kCommandFd, chunk, sizeof chunk);
    if (n <= 0) return false;
    std::string_view data(chunk, static_cast<std::size_t>(n));
    while (!data.empty()) {
      const auto nl = data.find('\n');
      const std::string_view part = data.substr(0, nl);
      if (!skipping) buffer.append(part);
      if (buffer.size() > kMaxCommandLine) {
        buffer.clear();
        skipping = true;
      }
      if (nl == std::string_view::npos) break;
      if (skipping) {
        helper->replyError(-1, kCommandTooLong);
      } else {
        helper->handle(buffer);
      }
      buffer.clear();
      skipping = false;
      data.remove_prefix(nl + 1);
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "lumivane-webkit-page: started by the worker only\n");
    return 2;
  }
  // A worker that has gone makes writes fail with EPIPE; that ends the loop.
  ::signal(SIGPIPE, SIG_IGN);
  // Neither pipe may reach the web and network processes the library starts.
  for (int fd : {kCommandFd, kReplyFd}) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      std::perror("lumivane-webkit-page: pipes");
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lumivane-webkit-page: no display\n");
    return 2;
  }
  bool writable = true;
  PageHelper helper(argv[1], [&writable](const std::string& line) {
    if (!writable) return;
    std::string out = line;
    out += '\n';
    if (platform::writeAll(kReplyFd, out) != 0) {
      writable = false;
      gtk_main_quit();
    }
  });
  CommandReader reader{&helper};
  g_unix_fd_add(
      kCommandFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        if (static_cast<CommandReader*>(data)->readAvailable()) return G_SOURCE_CONTINUE;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &reader);
  const std::string version = std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." +
                              std::to_string(webkit_get_micro_version());
  helper.emitEvent(kEventReady, {{"webkit", platform::json::Value(version)}});
  if (writable) gtk_main();
  return 0;
}
