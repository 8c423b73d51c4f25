/*
 * Runs each work order in a child process, several at a time, and returns the outcomes in the
 * order the jobs were given. Pool threads draw indices from one atomic counter and write only the
 * slot of the index drawn, so the outcomes need no lock. For each order a pool thread reads the
 * budget, spawns the child in its own process group and polls until it ends, stopping the group on
 * overrun or cancellation. The wait status, or the reason no child started, then becomes the
 * outcome.
 */
#include "batch_runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "lumivane/supervise/worker_bound.hpp"
#include "lumivane/supervise/worker_temp.hpp"
#include "lumivane/work/types.hpp"
#include "order_child.hpp"
#include "order_outcome.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace lumivane::runcmd {

namespace {

using namespace std::chrono_literals;

// How long a child asked to stop may take to shut its browser down.
constexpr auto kStopGrace = 10s;
constexpr auto kPoll = 100ms;
constexpr const char* kStderrFile = "/stderr.txt";

// The run budget the order asks for, 0 when it cannot be read (the child
// then refuses the order at once).
std::int64_t budgetOf(const std::string& workPath) {
  auto raw = platform::readFileCapped(workPath, WorkReadCap);
  return raw ? supervise::budgetOf(*raw) : 0;
}

// A non-empty spawnError means no child ran, so status holds nothing to judge; runBatch tests it
// first.
struct ChildEnd {
  ChildStatus status;
  std::string spawnError;
};

// WebKit wins over the real clock when both are set.
const char* childModeOf(const BatchSettings& settings) {
  if (settings.webkit) return kChildModeWebKit;
  return settings.realClock ? kChildModeRealClock : kChildMode;
}

ChildEnd runOne(const platform::Context& ctx, const OrderJob& job, const BatchSettings& settings,
                std::int64_t budgetMs) {
  ChildEnd end;
  platform::UniqueFd err(::open((job.orderDir + kStderrFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!err) {
    end.spawnError = "stderr.txt: " + platform::systemError(errno).text();
    return end;
  }
  platform::SpawnOptions opts;
  opts.path = settings.self;
  opts.argv = {settings.self, childModeOf(settings), job.work, job.frontend, settings.browser, job.orderDir};
  opts.argv.insert(opts.argv.end(), settings.baselineOperands.begin(), settings.baselineOperands.end());
  // The browser a killed child could not shut down, and its profile, are
  // told apart from the other children's by this directory.
  auto temp = supervise::WorkerTemp::create(platform::tempDirectory());
  if (!temp) {
    end.spawnError = "could not make the order's temporary directory: " + temp.error().text();
    return end;
  }
  opts.env = temp->childEnvironment();
  opts.inherit = {err.get()};
  opts.newProcessGroup = true;
  auto child = platform::Process::spawn(opts);
  if (!child) {
    end.spawnError = "could not start the order's process: " + child.error().text();
    return end;
  }
  err.reset();

  // The wait blocks, so it has its own thread and the loop below can time out on the future. That
  // thread refers to locals here, hence the join before returning.
  std::promise<platform::Result<int>> waited;
  auto status = waited.get_future();
  std::thread waiter([&] { waited.set_value(child->wait()); });

  end.status.allowed = supervise::childDeadline(budgetMs);
  const auto deadline = platform::Clock::now() + end.status.allowed;
  // Empty until SIGTERM is sent, then the time SIGKILL is due, then max() so that SIGKILL is sent
  // once.
  std::optional<platform::Clock::time_point> killAt;
  while (status.wait_for(kPoll) != std::future_status::ready) {
    const auto now = platform::Clock::now();
    if (killAt) {
      if (now >= *killAt) {
        (void)child->signalGroup(SIGKILL);
        killAt = platform::Clock::time_point::max();
      }
      continue;
    }
    if (now >= deadline || ctx.done()) {
      // If the deadline has passed and the context is done at the same poll, it counts as an
      // overrun, so just one flag is set.
      end.status.overran = now >= deadline;
      end.status.stopped = !end.status.overran;
      (void)child->signalGroup(SIGTERM);
      killAt = now + kStopGrace;
    }
  }
  waiter.join();
  temp->clear();
  auto st = status.get();
  // -1 records that the wait itself failed.
  end.status.waitStatus = st ? *st : -1;
  return end;
}

}  // namespace

std::vector<OrderOutcome> runBatch(const platform::Context& ctx, const std::vector<OrderJob>& orders,
                                   const BatchSettings& settings, BatchProgress& progress) {
  std::vector<OrderOutcome> outcomes(orders.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < orders.size(); i = next++) {
      const OrderJob& job = orders[i];
      OrderOutcome& o = outcomes[i];
      const std::int64_t budgetMs = budgetOf(job.work);
      const std::size_t ticket = progress.started(job.name, std::chrono::milliseconds(budgetMs));
      const auto start = platform::Clock::now();
      // Orders drawn after cancellation still get an outcome and a finished call, matching their
      // started call.
      if (ctx.done()) {
        o = incompleteOutcome(job, kNotRun);
      } else {
        const ChildEnd end = runOne(ctx, job, settings, budgetMs);
        if (!end.spawnError.empty()) {
          o = incompleteOutcome(job, end.spawnError);
        } else {
          o = outcomeOf(job, end.status);
        }
      }
      o.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - start).count();
      progress.finished(ticket, o);
    }
  };
  std::vector<std::thread> threads;
  // 8 jobs for 3 orders give 3 threads, and 0 jobs give 1. The inner max keeps the upper bound at
  // 1 for an empty list, as clamp needs bounds in order.
  const std::size_t n = std::clamp<std::size_t>(settings.jobs, 1, std::max<std::size_t>(orders.size(), 1));
  for (std::size_t t = 0; t < n; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  return outcomes;
}

}  // namespace lumivane::runcmd
