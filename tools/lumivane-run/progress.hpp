#pragma once
// Progress on standard error. Every finished order gets a line of its own
// ("name verdict 4.2 s"). On a terminal one more line, redrawn in place
// every second, says which orders run, how long each has run against its
// budget, and how many are done and left, cut to the terminal's width.
// Safe from the batch's threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/report/summary.hpp"

namespace lumivane::runcmd {

// The tool writes the report component's records.
using namespace lumivane::report;

// An order the live line shows as running.
struct RunningOrder {
  std::string name;
  std::int64_t elapsedMs = 0;
  std::int64_t budgetMs = 0;  // the order's timeoutMs; 0 when it could not be read
};

// "2 running: de-desktop 12 s of 60 s, en-phone 3 s of 60 s · 4 done · 3 left",
// at most `width` columns: names are cut first, then the orders that do
// not fit are counted ("+2 more") rather than named.
std::string statusLine(const std::vector<RunningOrder>& running, std::size_t done, std::size_t left, std::size_t width);

// "name verdict 4.2 s"
std::string finishedLine(const OrderOutcome& o);

class BatchProgress {
 public:
  // `live`: `out` is a terminal, which gets the redrawn line.
  BatchProgress(std::FILE* out, std::size_t total, bool live);
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;
  ~BatchProgress();

  // An order starts; the ticket names it to finished().
  std::size_t started(const std::string& name, std::chrono::milliseconds budget);
  void finished(std::size_t ticket, const OrderOutcome& o);
  // Stops the redrawing and clears the live line.
  void close();

 private:
  struct Running {
    std::size_t ticket;
    std::string name;
    std::chrono::steady_clock::time_point since;
    std::chrono::milliseconds budget;
  };
  void redraw();  // callers hold mu_
  void tick(const std::stop_token& stop);

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::FILE* out_;
  std::size_t total_, done_ = 0, nextTicket_ = 0;
  std::vector<Running> running_;  // in the order they started
  bool live_, closed_ = false;
  // Owns nothing but the once-a-second redraw; declared last so it stops
  // before what it reads goes away.
  std::jthread ticker_;
};

}  // namespace lumivane::runcmd
