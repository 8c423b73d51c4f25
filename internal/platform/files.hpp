#pragma once
// File helpers: capped reads, private writes, unique temporary directories.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Reads until end of file but never more than `cap` bytes.
Result<std::string> readFileCapped(const std::string& path, std::size_t cap);

// The whole of a file another process may or may not have written: nullopt
// when there is none; fails, naming the path, when it cannot be read or is
// larger than `cap` bytes (never a silent prefix of it).
Result<std::optional<std::string>> readFileIfPresent(const std::string& path, std::size_t cap);

// Writes `bytes` to `path` with permissions 0600, replacing any old file
// (through a temporary file in the same directory and a rename, so a reader
// never sees a half-written file and old permissions are not inherited).
Result<void> writeFilePrivate(const std::string& path, std::string_view bytes);

// The same with permissions 0644, whatever the umask: for files that a team
// commits to its repository (an approved baseline), where a private mode
// would be recorded as it is.
Result<void> writeFileShared(const std::string& path, std::string_view bytes);

// The system's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::string tempDirectory();

// A new, empty directory (0700) named prefix + random suffix inside `parent`,
// removed recursively when the owner is destroyed. Removal errors are ignored.
class TempDir {
 public:
  static Result<TempDir> create(const std::string& parent, std::string_view prefix);
  TempDir() = default;
  TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempDir& operator=(TempDir&& o) noexcept;
  ~TempDir() { remove(); }
  const std::string& path() const { return path_; }
  void remove();

 private:
  explicit TempDir(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

// Recursive removal that never follows symbolic links; errors are ignored.
void removeAll(const std::string& path);

// Gives the file open on `fd` one more name, `path` relative to the folder
// open on `at` (AT_FDCWD: the working directory): a hard link to the very
// file opened, whatever became of its name since. False where the system
// refuses it: another file system, or another owner's file where hard links
// are protected.
bool linkOpenedFile(int fd, int at, const std::string& path);

// Whether one path lies in the other (or is it), through links and "..".
// A path whose parent cannot be resolved is taken as written, never as
// empty, which would lie in every folder.
bool pathsOverlap(const std::string& a, const std::string& b);

}  // namespace platform
