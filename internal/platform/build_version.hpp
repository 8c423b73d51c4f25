#pragma once
// The version of this build: the project's release number and the commit it
// was built from, so a record or a report says which build made it.
#include <string_view>

namespace platform {

// "0.1.0 (commit 11a3b0f)"; "(commit 11a3b0f, with uncommitted changes)"
// when the checkout differed from its commit; "(not built from a git
// checkout)" when there was no commit to name.
std::string_view buildVersion();

}  // namespace platform
