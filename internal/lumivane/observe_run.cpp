#include "lumivane/observe_run.hpp"

namespace lumivane {

// Interim: the observation run arrives with the browser session; until then
// the worker frame refuses to observe.
Result<BrowserResult> Observe(const platform::Context&, const std::string&, const std::string&, const std::string&,
                              const Work&) {
  return platform::fail("browser observation is not available in this build");
}

}  // namespace lumivane
