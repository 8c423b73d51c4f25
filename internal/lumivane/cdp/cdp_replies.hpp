#pragma once

#include <string>
#include <tuple>

#include "platform/json_record.hpp"

// The few browser replies the worker, its tests and its benchmarks read.
// Unknown keys are ignored when these are read: the browser adds fields
// between versions.
namespace lumivane::replies {

struct Version {
  std::string product;
  std::string userAgent;
  static constexpr auto fields() {
    return std::tuple{platform::json::field("product", &Version::product),
                      platform::json::field("userAgent", &Version::userAgent)};
  }
};

struct CreatedTarget {
  std::string targetId;
  static constexpr auto fields() { return std::tuple{platform::json::field("targetId", &CreatedTarget::targetId)}; }
};

struct AttachedTarget {
  std::string sessionId;
  static constexpr auto fields() { return std::tuple{platform::json::field("sessionId", &AttachedTarget::sessionId)}; }
};

// Page.createIsolatedWorld: a world of our own whose globals the page cannot redefine.
struct IsolatedWorld {
  std::int64_t executionContextId = 0;
  static constexpr auto fields() {
    return std::tuple{platform::json::field("executionContextId", &IsolatedWorld::executionContextId)};
  }
};

struct Screenshot {
  std::string data;
  static constexpr auto fields() { return std::tuple{platform::json::field("data", &Screenshot::data)}; }
};

}  // namespace lumivane::replies
