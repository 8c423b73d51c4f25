/*
 * Creates and removes the browser's temporary profile directory.
 */
#include "lumivane/run/profile_dir.hpp"

#include "lumivane/cdp/cdp_profile.hpp"

namespace lumivane {

platform::Result<ProfileDir> ProfileDir::create() {
  LV_ASSIGN_OR_RETURN(auto d, platform::TempDir::create(platform::tempDirectory(), kProfilePrefix));
  return ProfileDir(std::move(d));
}

// removeBrowserProfile goes first, while dir_ still holds the path.
void ProfileDir::remove() {
  if (dir_.path().empty()) return;
  removeBrowserProfile(dir_.path());
  dir_.remove();
}

}  // namespace lumivane
