#include "lumivane/cdp/cdp_profile.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

namespace lumivane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSharedTemp = "/tmp";
constexpr std::string_view kLockDirPrefix = "org.chromium.Chromium.";
// "<temp>/org.chromium.Chromium.XXXXXX/SingletonSocket" must fit the 108
// bytes of a Unix socket address with its terminating zero, or the browser
// cannot take its lock and will not start.
constexpr std::size_t kSocketPathMax = 107;
constexpr std::string_view kLockSocketTail = "/org.chromium.Chromium.XXXXXX/SingletonSocket";
constexpr const char* kSingletonLinks[] = {"SingletonSocket", "SingletonCookie"};
// The profile the browser opens, and the file its preferences start from.
constexpr const char* kDefaultProfile = "/Default";
constexpr const char* kPreferencesFile = "/Preferences";

// The lock directory a singleton link points to, when the target has the
// browser's own shape: a directory with the browser's name pattern directly
// in its temporary directory, not itself a link, and ours. A link is never
// followed further than that.
std::optional<fs::path> lockDirOf(const fs::path& link, const fs::path& browserTemp) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || !target.is_absolute() || target != target.lexically_normal()) return std::nullopt;
  fs::path dir = target.parent_path();
  if (dir.parent_path() != browserTemp) return std::nullopt;
  if (dir.filename().string().rfind(kLockDirPrefix, 0) != 0) return std::nullopt;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  return dir;
}

platform::Result<platform::UniqueFd> boundLoopbackUdp() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return platform::fail(platform::systemError("socket", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return platform::fail(platform::systemError("bind", errno));
  }
  return fd;
}

platform::Result<std::uint16_t> portOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return platform::fail(platform::systemError("getsockname", errno));
  }
  return ntohs(addr.sin_port);
}

}  // namespace

platform::Result<platform::UniqueFd> reserveWebRtcPort(const std::string& profileDir) {
  // Neither address reuse option is set: the browser's binds on 0.0.0.0 and
  // on [::] (which takes IPv4 too) then conflict with ours on that port.
  LV_ASSIGN_OR_RETURN(auto fd, boundLoopbackUdp());
  LV_ASSIGN_OR_RETURN(const std::uint16_t port, portOf(fd.get()));
  const std::string dir = profileDir + kDefaultProfile;
  if (::mkdir(dir.c_str(), 0700) != 0) return platform::fail(platform::systemError("mkdir " + dir, errno));
  const std::string range = std::to_string(port) + "-" + std::to_string(port);
  LV_TRY(platform::writeFilePrivate(dir + kPreferencesFile, R"({"webrtc":{"udp_port_range":")" + range + R"("}})"));
  return fd;
}

std::string browserTempDir(const std::string& profileDir) {
  const fs::path parent = fs::path(profileDir).lexically_normal().parent_path();
  std::string dir = parent.string();
  if (!parent.is_absolute() || dir.empty() || dir.size() + kLockSocketTail.size() > kSocketPathMax) return kSharedTemp;
  return dir;
}

std::string browserHomeEntry(const std::string& profileDir) { return "HOME=" + profileDir; }

void removeBrowserProfile(const std::string& profileDir) {
  if (profileDir.empty()) return;
  const fs::path browserTemp = browserTempDir(profileDir);
  for (const char* name : kSingletonLinks) {
    if (auto dir = lockDirOf(fs::path(profileDir) / name, browserTemp)) platform::removeAll(dir->string());
  }
  platform::removeAll(profileDir);
}

}  // namespace lumivane
