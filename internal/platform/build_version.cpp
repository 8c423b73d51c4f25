/*
 * Hands out the constant from the value header as a view.
 */
#include "platform/build_version.hpp"

#include "platform/build_version_value.hpp"

namespace platform {

std::string_view buildVersion() { return kBuildVersionValue; }

}  // namespace platform
