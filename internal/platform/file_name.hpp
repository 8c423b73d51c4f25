#pragma once
// The one rule for making text from a game, a work order or a path safe as
// part of a file name: letters, digits, '_', '-' and '.' stay as they are,
// every other byte becomes '_'. A name made this way holds no slash, no
// space, no control byte and nothing a shell or a URL would read specially.
#include <string>
#include <string_view>

namespace platform {

enum class Dots {
  Keep,     // '.' stays (order names, plan files, baseline folders)
  Replace,  // '.' becomes '_' too (a frame's event type, whose name ends in ".png")
};

inline bool isFileNameByte(char c, Dots dots = Dots::Keep) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         (c == '.' && dots == Dots::Keep);
}

inline std::string fileNameSafe(std::string_view text, Dots dots = Dots::Keep) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out.push_back(isFileNameByte(c, dots) ? c : '_');
  return out;
}

}  // namespace platform
