#pragma once
// Frame file names, written and read here only: the position with at least
// three digits, then `ready`, `event-<index>-<type>` or `final`, then `.png`
// (000-ready.png, 001-event-0-reveal.png, 007-final.png). Every reader goes
// through parseFrameName and uses its fields, never a suffix of the name:
// `ready` and `final` are legal event types too.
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
  // What the frame shows, without its position: "event-3-reveal", "final".
  // Which event frames a run keeps depends on timing, so the same frames of
  // two runs can stand at different positions.
  std::string identity() const;
};

// Long enough for any event type a person would read in a file name.
inline constexpr std::size_t kMaxTypeInName = 64;

// The file name of a frame: "007-event-5-reveal.png". `kind` is "ready",
// "event" or "final"; the type is cut to kMaxTypeInName bytes and every byte
// a file name should not carry becomes "_" (an empty type is "_"), so what
// this writes parseFrameName always reads back.
std::string frameName(std::size_t position, std::string_view kind, std::int64_t index, std::string_view type);

// Nothing when `name` is not a frame name (also for anything with a slash
// or a leading dot, so a name is always safe as a file name).
std::optional<FrameName> parseFrameName(std::string_view name);

}  // namespace lumivane::baseline
