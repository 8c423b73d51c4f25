#pragma once
// The browser's throw-away profile directory. Chromium also creates a
// single-instance lock directory of its own in the temporary directory and
// links it from the profile (SingletonSocket, SingletonCookie); removing the
// profile removes that directory too, so a run leaves nothing behind.
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace lumivane {

inline constexpr const char* kProfilePrefix = "lumivane-profile-";

class ProfileDir {
 public:
  // A new 0700 directory "lumivane-profile-XXXXXX" in the system's temporary directory.
  static platform::Result<ProfileDir> create();
  ProfileDir() = default;
  ProfileDir(ProfileDir&&) noexcept = default;
  ProfileDir& operator=(ProfileDir&&) noexcept = default;
  ~ProfileDir() { remove(); }

  const std::string& path() const { return dir_.path(); }
  // Removes the browser's lock directory and then the profile; errors ignored.
  void remove();

 private:
  explicit ProfileDir(platform::TempDir d) : dir_(std::move(d)) {}
  platform::TempDir dir_;
};

}  // namespace lumivane
