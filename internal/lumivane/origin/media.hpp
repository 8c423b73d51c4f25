#pragma once
// Media types by file-name extension: the origin's own table first, then
// the system's list (/etc/mime.types) for extensions the table lacks.
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumivane::origin {

inline constexpr std::string_view kSystemMimeTypes = "/etc/mime.types";

class MediaTypes {
 public:
  // Reads the system's list once; a missing or unreadable list leaves the
  // origin's own table alone.
  static MediaTypes load(const std::string& systemList = std::string(kSystemMimeTypes));

  // The type for the extension of the last segment of `path` (letters
  // compared without regard to case), or empty text when it is not known.
  std::string_view byExtension(std::string_view path) const;

 private:
  std::unordered_map<std::string, std::string> system_;  // extension without the dot -> type
};

}  // namespace lumivane::origin
