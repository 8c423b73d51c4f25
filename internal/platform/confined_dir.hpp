#pragma once
// A directory opened once, through which every later open stays beneath it:
// no "..", absolute path or symbolic link may lead outside, while relative
// links that stay inside are followed.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace platform {

class ConfinedDir {
 public:
  static Result<ConfinedDir> open(const std::string& path);

  ConfinedDir() = default;
  ConfinedDir(ConfinedDir&&) noexcept = default;
  ConfinedDir& operator=(ConfinedDir&&) noexcept = default;

  // Opens `relative` read-only beneath the directory. The open never blocks
  // (O_NONBLOCK), so a FIFO or device placed under the name is opened without
  // waiting; callers check what they got. Safe to call from several threads
  // at once, but not concurrently with `close`.
  Result<UniqueFd> openReadOnly(std::string_view relative) const;

  // The whole of `relative` beneath the directory, which must be a regular
  // file of at most `cap` bytes (checked before and while reading, so a
  // file that grows is refused too, never cut short).
  Result<std::string> readRegularFile(std::string_view relative, std::size_t cap) const;

  bool isOpen() const { return static_cast<bool>(dir_); }
  void close() { dir_.reset(); }

 private:
  explicit ConfinedDir(UniqueFd dir) : dir_(std::move(dir)) {}
  UniqueFd dir_;
};

}  // namespace platform
