#pragma once
// A replay origin over a small front-end on disk, for tests and benchmarks
// that talk to the origin directly: an entry page, a script, a binary file
// large enough for ranges, and a work order listing them with a three-event
// round.
#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/origin/server.hpp"
#include "platform/files.hpp"

namespace originload {

inline constexpr const char* kEntry = "index.html";
inline constexpr const char* kScript = "app.js";
inline constexpr const char* kBinary = "data.bin";
inline constexpr std::size_t kBinaryBytes = 65536;
// The replay path of the round fixture's scenario.
inline constexpr const char* kReplayPath = "/rgs/bet/replay/demo-game/r1/base/17";

class OriginFixture {
 public:
  // Throws when the material cannot be made; the origin is started by start().
  OriginFixture();
  ~OriginFixture();

  // Starts the origin under `ctx`; gives its error text on failure.
  platform::Result<void> start(const platform::Context& ctx = platform::Context::background());
  lumivane::replayServer& server() { return *server_; }
  void stop();

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", the only Host the origin accepts.
  const std::string& host() const { return host_; }
  const std::string& payload() const { return payload_; }
  const std::string& binary() const { return binary_; }

 private:
  platform::TempDir tmp_;
  std::string dir_;
  lumivane::Work work_;
  std::string payload_;
  std::string binary_;
  std::unique_ptr<lumivane::replayServer> server_;
  std::uint16_t port_ = 0;
  std::string host_;
};

// Descriptors open in this process (entries of /proc/self/fd).
std::size_t openDescriptors();

}  // namespace originload
