#include "lumivane/cdp/cdp_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

namespace lumivane {

namespace {

namespace fs = std::filesystem;

// The browser is started with TMPDIR=/tmp, so its lock directory lies there.
constexpr const char* kBrowserTemp = "/tmp";
constexpr std::string_view kLockDirPrefix = "org.chromium.Chromium.";
constexpr const char* kSingletonLinks[] = {"SingletonSocket", "SingletonCookie"};

// The lock directory a singleton link points to, when the target has the
// browser's own shape: a directory with the browser's name pattern directly
// in its temporary directory, not itself a link, and ours. A link is never
// followed further than that.
std::optional<fs::path> lockDirOf(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || !target.is_absolute() || target != target.lexically_normal()) return std::nullopt;
  fs::path dir = target.parent_path();
  if (dir.parent_path() != kBrowserTemp) return std::nullopt;
  if (dir.filename().string().rfind(kLockDirPrefix, 0) != 0) return std::nullopt;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  return dir;
}

}  // namespace

void removeBrowserProfile(const std::string& profileDir) {
  if (profileDir.empty()) return;
  for (const char* name : kSingletonLinks) {
    if (auto dir = lockDirOf(fs::path(profileDir) / name)) platform::removeAll(dir->string());
  }
  platform::removeAll(profileDir);
}

}  // namespace lumivane
