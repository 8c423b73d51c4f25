#include "lumivane/profile_dir.hpp"

#include <filesystem>
#include <system_error>

namespace lumivane {

namespace fs = std::filesystem;

platform::Result<ProfileDir> ProfileDir::create() {
  auto d = platform::TempDir::create(platform::tempDirectory(), kProfilePrefix);
  if (!d) return platform::fail(d.error());
  return ProfileDir(std::move(*d));
}

void ProfileDir::remove() {
  if (dir_.path().empty()) return;
  removeBrowserLockDirs(dir_.path());
  dir_.remove();
}

void removeBrowserLockDirs(const std::string& profile) {
  // The links point to <tmp>/.org.chromium.Chromium.XXXXXX/<name>. Only a
  // directory with that name pattern, directly inside a temporary directory
  // the browser could have used, is removed: a link is never followed blindly.
  const fs::path candidates[] = {fs::path(platform::tempDirectory()), fs::path("/tmp")};
  for (const char* link : {"SingletonSocket", "SingletonCookie", "SingletonLock"}) {
    std::error_code ec;
    fs::path target = fs::read_symlink(fs::path(profile) / link, ec);
    if (ec || !target.is_absolute()) continue;
    fs::path dir = target.parent_path();
    const std::string name = dir.filename().string();
    if (name.rfind(".org.chromium.Chromium.", 0) != 0) continue;
    bool inTemp = false;
    for (const auto& t : candidates) {
      if (fs::weakly_canonical(dir.parent_path(), ec) == fs::weakly_canonical(t, ec)) inTemp = true;
    }
    if (!inTemp || fs::is_symlink(dir, ec)) continue;
    platform::removeAll(dir.string());
  }
}

}  // namespace lumivane
