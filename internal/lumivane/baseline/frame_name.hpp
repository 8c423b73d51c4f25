#pragma once
// Frame file names as runs write them: the position with at least three
// digits, then `ready`, `event-<index>-<type>` or `final`, then `.png`
// (000-ready.png, 001-event-0-reveal.png, 007-final.png).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::baseline {

struct FrameName {
  enum class Kind { Ready, Event, Final };
  std::int64_t position = 0;
  Kind kind = Kind::Ready;
  std::int64_t eventIndex = -1;  // for events
  std::string type;              // for events
};

// Nothing when `name` is not a frame name (also for anything with a slash
// or a leading dot, so a name is always safe as a file name).
std::optional<FrameName> parseFrameName(std::string_view name);

}  // namespace lumivane::baseline
