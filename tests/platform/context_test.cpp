/*
 * Checks how a context ends, by cancel or by deadline, which error it then reports, and that a
 * pause under it returns early with that error.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/context.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;

using platform::Clock;
using platform::Context;

TEST(Context, CancelPropagatesToChildrenOnly) {
  Context root = Context::background();
  Context child = root.withCancel();
  // Made before the cancel and two levels below it, so it shows that the cut also holds against a
  // cancel further up.
  Context detached = child.withoutCancel();
  EXPECT_FALSE(child.done());
  root.cancel();
  ASSERT_TRUE(child.err());
  EXPECT_TRUE(child.err()->is(platform::ErrCanceled));
  EXPECT_EQ(child.err()->text(), "context canceled");
  EXPECT_FALSE(detached.done());
}

TEST(Context, DeadlineEndsWithDeadlineExceeded) {
  Context c = Context::background().withTimeout(std::chrono::milliseconds(20));
  // The pause is far longer than the 20 ms timeout, so only the deadline can end it in time.
  auto r = platform::pause(c, std::chrono::seconds(5));
  EXPECT_THAT(r, FailsWithText("context deadline exceeded"));
}

TEST(Context, PauseWakesOnCancelFromAnotherThread) {
  Context c = Context::background().withCancel();
  // The thread cancels its own copy of the context, and the pause on the original must still wake.
  std::thread t([c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.cancel();
  });
  auto r = platform::pause(c, std::chrono::seconds(30));
  t.join();
  EXPECT_THAT(r, FailsWith(platform::ErrCanceled));
}

TEST(Context, PauseCompletes) { EXPECT_TRUE(platform::pause(Context::background(), std::chrono::milliseconds(5))); }
