#include "progress.hpp"

namespace lumivane::runcmd {

namespace {
constexpr const char* kClearLine = "\r\x1b[K";
}

std::string finishedLine(const OrderOutcome& o) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", static_cast<double>(o.wallMs) / 1000.0);
  return o.name + " " + o.verdict + " " + time;
}

BatchProgress::BatchProgress(std::FILE* out, std::size_t total, bool live) : out_(out), total_(total), live_(live) {}

void BatchProgress::started() {
  std::lock_guard lock(mu_);
  ++running_;
  redraw();
}

void BatchProgress::finished(const OrderOutcome& o) {
  std::lock_guard lock(mu_);
  --running_;
  ++done_;
  if (live_) std::fputs(kClearLine, out_);
  std::fprintf(out_, "%s\n", finishedLine(o).c_str());
  redraw();
}

void BatchProgress::close() {
  std::lock_guard lock(mu_);
  if (live_) std::fputs(kClearLine, out_);
  std::fflush(out_);
}

void BatchProgress::redraw() {
  if (live_) {
    std::fprintf(out_, "%s%zu done, %zu running, %zu left", kClearLine, done_, running_, total_ - done_ - running_);
  }
  std::fflush(out_);
}

}  // namespace lumivane::runcmd
