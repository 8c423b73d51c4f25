#pragma once
// Cancellation contexts: a tree of nodes, each ending when it is cancelled,
// when its deadline passes, or when an ancestor it inherits from ends.
// Deadlines need no timer thread: waiters wake themselves at the deadline
// (`waitUntilDone`, `pause`), and cancellation wakes them through callbacks.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/error.hpp"

namespace platform {

using Clock = std::chrono::steady_clock;

// The two errors a context ends with; compared by identity.
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Context {
 public:
  // A context that never ends by itself.
  static Context background();

  // Derived contexts. `withCancel` and `withDeadline` end with their parent;
  // `withoutCancel` inherits neither its parent's cancellation nor its deadline.
  Context withCancel() const;
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration d) const { return withDeadline(Clock::now() + d); }
  Context withoutCancel() const;

  // Ends this context (and the contexts derived from it) with ErrCanceled.
  // Only the first end counts. Safe from any thread.
  void cancel() const;

  bool done() const { return err().has_value(); }
  // The reason the context ended, or nothing while it runs.
  std::optional<Error> err() const;
  // The earliest deadline of this context and the ancestors it inherits from.
  std::optional<Clock::time_point> deadline() const;

  // Runs `fn` once when the context (or an ancestor) is cancelled; deadlines do
  // not trigger it. Not run if the context is already cancelled at registration:
  // check `done()` after registering. The registration ends with the returned
  // object. `fn` runs on the cancelling thread and must not block for long.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    // Not assignable: dropping the entries of a live registration would leave
    // its callback armed past the object's end.
    Registration& operator=(Registration&&) = delete;
    ~Registration();

   private:
    friend class Context;
    struct Entry;
    std::vector<std::shared_ptr<Entry>> entries_;
  };
  Registration onCancel(std::function<void()> fn) const;

  struct Node;

 private:
  explicit Context(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  std::shared_ptr<Node> node_;
};

// Waits on `cv` (with `lock` held) until `ready()` or the context ends.
// Returns true when `ready()` holds, false when the context ended first.
// A cancelling thread notifies waiters without taking their lock (taking it
// could deadlock with a registration ending under that lock), so a wake-up can
// be missed in a narrow window; waiters therefore re-check at least this often.
inline constexpr auto kCancelPoll = std::chrono::milliseconds(20);

template <class Ready>
bool waitUntilDone(const Context& ctx, std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready) {
  // Most waits find their condition already met; they need no wake-up.
  if (ready()) return true;
  auto reg = ctx.onCancel([&cv] { cv.notify_all(); });
  while (!ready()) {
    if (ctx.done()) return false;
    auto wake = Clock::now() + kCancelPoll;
    if (auto d = ctx.deadline(); d && *d < wake) wake = *d;
    cv.wait_until(lock, wake);
  }
  return true;
}

// Waits for `d` to pass, or for the context to end (then its error).
Result<void> pause(const Context& ctx, Clock::duration d);

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later) and returns a context derived from `parent` that a watch
// thread cancels at the first of them. The watch stays for the process's
// life, so later signals are swallowed too. Call before starting threads.
Context signalContext(const Context& parent);

}  // namespace platform
