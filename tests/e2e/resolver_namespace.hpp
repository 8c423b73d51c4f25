#pragma once
// Runs a child in a mount namespace of its own in which /etc/resolv.conf
// names only the test's resolver, so every lookup the child or anything it
// starts makes through the system's resolver reaches that resolver (and
// nothing reaches the machine's). The rest of the file system is shared.
#include <string>

#include "faults/worker_run.hpp"

namespace e2e {

// The child preparation: a private mount namespace, then `resolvConf`
// bound over /etc/resolv.conf. The file must outlive the run. Fails in the
// child with the step "unshare" where mount namespaces are not permitted.
faults::ChildSetup withResolvConf(const std::string& resolvConf);

// Whether a failed preparation means the environment does not permit it
// (the test is then skipped), rather than a fault.
bool namespaceRefused(const std::string& setupError);

}  // namespace e2e
