#include "progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "lumivane/report/page_shell.hpp"

namespace lumivane::runcmd {

namespace {

constexpr const char* kClearLine = "\r\x1b[K";
constexpr const char* kSeparator = " \u00b7 ";
constexpr const char* kEllipsis = "\u2026";
constexpr auto kRedrawEvery = std::chrono::seconds(1);
// Without a width from the terminal, the width terminals start with.
constexpr std::size_t kDefaultColumns = 80;
// A name cut shorter than this says nothing; orders are counted instead.
constexpr std::size_t kShortestName = 6;

// Columns of UTF-8 text: one per code point (names and the line's own
// marks are not wide characters).
std::size_t columns(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `n` columns of `s`, never splitting a code point.
std::string firstColumns(std::string_view s, std::size_t n) {
  std::size_t seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80 && seen++ == n) break;
  }
  return std::string(s.substr(0, i));
}

std::string cutName(const std::string& name, std::size_t width) {
  if (columns(name) <= width) return name;
  return firstColumns(name, width - 1) + kEllipsis;
}

// Whole seconds, or with tenths when `tenths` and the time is not whole.
std::string seconds(std::int64_t ms, bool tenths) {
  char text[32];
  if (ms % 1000 == 0 || !tenths) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

std::string entry(const RunningOrder& r, std::size_t nameWidth) {
  std::string out = cutName(r.name, nameWidth) + " " + seconds(r.elapsedMs, false);
  if (r.budgetMs > 0) out += " of " + seconds(r.budgetMs, true);
  return out;
}

// The line with each name cut to `nameWidth` and only the first `shown`
// orders named (none: only how many run).
std::string compose(const std::vector<RunningOrder>& running, std::size_t shown, std::size_t nameWidth,
                    const std::string& tail) {
  std::string line = std::to_string(running.size()) + " running";
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? ": " : ", ") + entry(running[i], nameWidth);
  if (shown > 0 && shown < running.size()) line += ", +" + std::to_string(running.size() - shown) + " more";
  return line + tail;
}

std::size_t terminalColumns(std::FILE* out) {
  winsize ws{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultColumns;
}

}  // namespace

std::string statusLine(const std::vector<RunningOrder>& running, std::size_t done, std::size_t left,
                       std::size_t width) {
  const std::string tail = kSeparator + std::to_string(done) + " done" + kSeparator + std::to_string(left) + " left";
  std::string line;
  if (running.empty()) {
    line = std::to_string(done) + " done" + kSeparator + std::to_string(left) + " left";
  } else {
    std::size_t longest = 0;
    for (const auto& r : running) longest = std::max(longest, columns(r.name));
    // Every order named, with names as long as the width allows; then
    // fewer orders named, at the shortest name that still says something.
    for (std::size_t w = longest; line.empty(); --w) {
      std::string candidate = compose(running, running.size(), w, tail);
      if (columns(candidate) <= width) line = std::move(candidate);
      if (w <= kShortestName) break;
    }
    for (std::size_t shown = running.size() - 1; line.empty(); --shown) {
      std::string candidate = compose(running, shown, std::min(longest, kShortestName), tail);
      if (columns(candidate) <= width || shown == 0) line = std::move(candidate);
    }
  }
  return columns(line) <= width ? line : firstColumns(line, width);
}

std::string finishedLine(const OrderOutcome& o) {
  // The wall time as the report's pages say it.
  return o.name + " " + o.verdict + " " + report::seconds(o.wallMs);
}

BatchProgress::BatchProgress(std::FILE* out, std::size_t total, bool live) : out_(out), total_(total), live_(live) {
  if (live_) ticker_ = std::jthread([this](const std::stop_token& stop) { tick(stop); });
}

BatchProgress::~BatchProgress() { close(); }

std::size_t BatchProgress::started(const std::string& name, std::chrono::milliseconds budget) {
  std::lock_guard lock(mu_);
  const std::size_t ticket = nextTicket_++;
  running_.push_back({ticket, name, std::chrono::steady_clock::now(), budget});
  redraw();
  return ticket;
}

void BatchProgress::finished(std::size_t ticket, const OrderOutcome& o) {
  std::lock_guard lock(mu_);
  std::erase_if(running_, [&](const Running& r) { return r.ticket == ticket; });
  ++done_;
  if (live_ && !closed_) std::fputs(kClearLine, out_);
  std::fprintf(out_, "%s\n", finishedLine(o).c_str());
  redraw();
}

void BatchProgress::close() {
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
  std::lock_guard lock(mu_);
  if (live_ && !closed_) std::fputs(kClearLine, out_);
  closed_ = true;
  std::fflush(out_);
}

void BatchProgress::redraw() {
  if (live_ && !closed_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<RunningOrder> shown;
    for (const auto& r : running_) {
      shown.push_back(
          {r.name, std::chrono::duration_cast<std::chrono::milliseconds>(now - r.since).count(), r.budget.count()});
    }
    // One column short of the width: a line that fills the last column
    // wraps on some terminals, and the next redraw would start a line down.
    const std::size_t width = std::max<std::size_t>(terminalColumns(out_), 2) - 1;
    const std::size_t left = total_ - std::min(total_, done_ + running_.size());
    std::fprintf(out_, "%s%s", kClearLine, statusLine(shown, done_, left, width).c_str());
  }
  std::fflush(out_);
}

void BatchProgress::tick(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    // Woken by the stop request, or once a second to move the times on.
    (void)wake_.wait_for(lock, stop, kRedrawEvery, [] { return false; });
    if (!stop.stop_requested()) redraw();
  }
}

}  // namespace lumivane::runcmd
