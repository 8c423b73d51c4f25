#pragma once
// One work order in a process of its own: read and decode it as the worker
// does, observe it with a run trace, write the result, the trace, the
// screenshot and the order's verdict (verdict::judgeOrder, with what differs)
// into the order's folder, and say how
// it went through the exit status. Whatever explains an error or a refusal
// goes to standard error (the parent keeps it as stderr.txt).
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/visual/baseline_check.hpp"
#include "platform/error.hpp"

namespace lumivane::runcmd {

// The hidden option that starts this mode; the parent passes the four
// operands in this order.
inline constexpr const char* kChildMode = "--one-order";
// The same with the page on the real clock (`--clock real`).
inline constexpr const char* kChildModeRealClock = "--one-order-real-clock";
// The same in WebKit (Linux), whose page keeps the real clock.
inline constexpr const char* kChildModeWebKit = "--one-order-webkit";

struct ChildJob {
  std::string work;
  std::string frontend;
  std::string browser;
  std::string orderDir;
  visual::BaselineSettings baseline;  // no directory: no visual.baseline
  bool steppedClock = true;           // false: the page keeps the real clock
  bool webkit = false;                // the page in WebKit (Linux) instead of Chromium
};

// Exit statuses of the child.
inline constexpr int kChildPassed = 0;
inline constexpr int kChildFailed = 1;
inline constexpr int kChildIncomplete = 2;
inline constexpr int kChildRefused = 3;

int runChild(const ChildJob& job);

// Why the strict decoder refuses these bytes.
std::string refusalText(std::string_view raw, const platform::Error& decodeError);

}  // namespace lumivane::runcmd
