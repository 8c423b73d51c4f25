#pragma once
// Removal of a browser profile directory. Chromium keeps its single-instance
// lock (a socket and a cookie) in a directory of its own in the browser's
// temporary directory, "<temp>/org.chromium.Chromium.XXXXXX", and links to it
// from the profile as SingletonSocket and SingletonCookie; removing only the
// profile would leave that directory behind after every run.
#include <string>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace lumivane {

// WebRTC's UDP sockets, which the browser binds on every interface whatever
// its IP-handling policy says, are confined to one port: a UDP socket of ours
// on 127.0.0.1 that the caller keeps open for the browser's whole life, so
// that every bind of the browser to that port fails with "address in use"
// and WebRTC is left with no UDP socket at all. Writes the profile's first
// preferences ("Default/Preferences") to name that port; `profileDir` must
// exist and be empty of them.
platform::Result<platform::UniqueFd> reserveWebRtcPort(const std::string& profileDir);

// The browser's temporary directory (its TMPDIR): the folder the profile lies
// in, so that the lock directory lies beside the profile, in the worker's own
// temporary directory, and not in a /tmp that other programs share. Where the
// lock's socket path would not fit a Unix socket address there, /tmp.
std::string browserTempDir(const std::string& profileDir);

// The browser's HOME entry ("HOME=<profile>"). Every process the browser
// starts keeps it, also one that leaves the browser's process group, so it
// tells which processes are this profile's browser.
std::string browserHomeEntry(const std::string& profileDir);

// Removes the lock directory that the profile's singleton links point to,
// then the profile itself. Errors are ignored: this runs on every way out.
void removeBrowserProfile(const std::string& profileDir);

}  // namespace lumivane
