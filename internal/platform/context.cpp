/*
 * Cancellation state lives in nodes linked to their parents, and questions are answered by walking
 * from a node up to its root. Cancelling marks one node only; contexts derived from it find out
 * through the walk in err(), or through callbacks that onCancel enters at each node of the chain.
 * No function here holds a node's mutex and an entry's mutex at the same time, so the two need no
 * lock order.
 */
#include "platform/context.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace platform {

const Error ErrCanceled{"context canceled"};
const Error ErrDeadlineExceeded{"context deadline exceeded"};

// One registered callback. `mu` lets the registration's end wait for a
// callback that is running, so a callback never outlives what it refers to.
struct Context::Registration::Entry {
  std::mutex mu;
  bool active = true;
  std::function<void()> fn;
  std::weak_ptr<Context::Node> node;
  void run() {
    std::lock_guard<std::mutex> g(mu);
    // The callback runs with mu held, so it must not destroy its own registration: the destructor
    // would wait for the same mutex.
    if (active) fn();
  }
};

struct Context::Node {
  std::shared_ptr<Node> parent;  // null for roots and withoutCancel
  std::optional<Clock::time_point> deadline;
  mutable std::mutex mu;
  std::optional<Error> cancelled;                               // guarded by mu
  std::vector<std::shared_ptr<Registration::Entry>> callbacks;  // guarded by mu
};

Context Context::background() { return Context(std::make_shared<Node>()); }

Context Context::withCancel() const {
  auto n = std::make_shared<Node>();
  n->parent = node_;
  return Context(n);
}

Context Context::withDeadline(Clock::time_point deadline) const {
  auto n = std::make_shared<Node>();
  n->parent = node_;
  n->deadline = deadline;
  return Context(n);
}

Context Context::withoutCancel() const { return background(); }

void Context::cancel() const {
  std::vector<std::shared_ptr<Registration::Entry>> run;
  {
    std::lock_guard<std::mutex> g(node_->mu);
    if (node_->cancelled) return;
    node_->cancelled = ErrCanceled;
    // The callbacks are taken out under the lock but run after it is released, because one that
    // calls err() on this context would otherwise lock the same mutex twice.
    run.swap(node_->callbacks);
  }
  for (auto& e : run) e->run();
}

std::optional<Error> Context::err() const {
  const auto now = Clock::now();
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    {
      std::lock_guard<std::mutex> g(n->mu);
      if (n->cancelled) return n->cancelled;
    }
    // The nearest ended node decides the error, and on one node a cancellation outranks a passed
    // deadline.
    if (n->deadline && now >= *n->deadline) return ErrDeadlineExceeded;
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Context::deadline() const {
  std::optional<Clock::time_point> best;
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->deadline && (!best || *n->deadline < *best)) best = n->deadline;
  }
  return best;
}

Context::Registration::~Registration() {
  for (auto& e : entries_) {
    {
      std::lock_guard<std::mutex> g(e->mu);
      // A concurrent cancel() may already have swapped this entry out of its node; clearing the
      // flag turns that later run into a no-op.
      e->active = false;
    }
    if (auto n = e->node.lock()) {
      std::lock_guard<std::mutex> g(n->mu);
      auto& cbs = n->callbacks;
      cbs.erase(std::remove(cbs.begin(), cbs.end(), e), cbs.end());
    }
  }
}

Context::Registration Context::onCancel(std::function<void()> fn) const {
  Registration reg;
  // One shared callback, entered at every node of the chain; the first
  // cancellation to reach it runs it. Nodes are held weakly, so a
  // registration never keeps a context alive.
  auto once = std::make_shared<std::once_flag>();
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  for (std::shared_ptr<Node> n = node_; n; n = n->parent) {
    auto e = std::make_shared<Registration::Entry>();
    e->fn = [once, shared] { std::call_once(*once, *shared); };
    e->node = n;
    std::lock_guard<std::mutex> g(n->mu);
    // Entries already made at lower nodes stay registered, but nothing is entered here or above.
    if (n->cancelled) break;
    n->callbacks.push_back(e);
    reg.entries_.push_back(e);
  }
  return reg;
}

Result<void> pause(const Context& ctx, Clock::duration d) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mu);
  const auto until = Clock::now() + d;
  // Declared after cv, so it is destroyed first and no callback can notify a dead condition
  // variable.
  auto reg = ctx.onCancel([&cv] { cv.notify_all(); });
  for (;;) {
    if (auto e = ctx.err()) return fail(*e);
    auto now = Clock::now();
    if (now >= until) return {};
    auto wake = std::min(until, now + kCancelPoll);
    // With 50 ms to wait, the wake-ups come near 20, 40 and 50 ms; a deadline at 30 ms replaces
    // the second, and err() then ends the wait.
    if (auto dl = ctx.deadline(); dl && *dl < wake) wake = *dl;
    cv.wait_until(lock, wake);
  }
}

Context signalContext(const Context& parent) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The signals must be blocked before the thread starts, since it inherits this mask and sigwait
  // needs them blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Context ctx = parent.withCancel();
  std::thread([ctx, set] {
    int sig = 0;
    for (;;) {
      if (sigwait(&set, &sig) == 0) ctx.cancel();
    }
  }).detach();
  return ctx;
}

}  // namespace platform
