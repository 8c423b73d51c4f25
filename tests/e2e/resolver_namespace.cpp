/*
 * Builds the closure that gives a child its own resolver file; a failing step returns its name and
 * ends the preparation, and a null return means success.
 */
#include "resolver_namespace.hpp"

#include <sched.h>
#include <sys/mount.h>

namespace e2e {

faults::ChildSetup withResolvConf(const std::string& resolvConf) {
  return [resolvConf]() -> const char* {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare";
    // Private propagation first, so the bind below never shows outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount private";
    if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return "bind resolv.conf";
    return nullptr;
  };
}

// Only the first step counts: "mount private: ..." gives false.
bool namespaceRefused(const std::string& setupError) { return setupError.rfind("unshare: ", 0) == 0; }

}  // namespace e2e
