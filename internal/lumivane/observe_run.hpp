#pragma once
// One whole browser observation: from a decoded work order to a filled
// result record and a screenshot file.
#include <string>

#include "lumivane/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

Result<BrowserResult> Observe(const platform::Context& ctx, const std::string& browserPath,
                              const std::string& frontendDir, const std::string& outputDir, const Work& work);

}  // namespace lumivane
