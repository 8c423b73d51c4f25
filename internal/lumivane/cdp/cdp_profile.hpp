#pragma once
// Removal of a browser profile directory. Chromium keeps its single-instance
// lock (a socket and a cookie) in a directory of its own in the browser's
// temporary directory, "/tmp/org.chromium.Chromium.XXXXXX", and links to it
// from the profile as SingletonSocket and SingletonCookie; removing only the
// profile would leave that directory behind after every run.
#include <string>

namespace lumivane {

// Removes the lock directory that the profile's singleton links point to,
// then the profile itself. Errors are ignored: this runs on every way out.
void removeBrowserProfile(const std::string& profileDir);

}  // namespace lumivane
