#pragma once
// What the event pump does so that the page can neither leave the run's one
// page nor stall it: new targets are closed before they run anything,
// dialogs are dismissed, and a crashed page ends every wait on it at once.
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"

namespace lumivane {

extern const Error ErrPageCrashed;  // "browser page crashed"

// The problem a dismissed dialog records, followed by its type (alert,
// confirm, prompt, beforeunload).
inline constexpr std::string_view kDialogProblem = "page opened a dialog: ";

// The browser-level commands that make every new target wait for us before
// it runs, and the page-level one that reports a crash of the page.
Result<void> guardPage(const platform::Context& ctx, cdp& conn, std::string_view pageSession);

// Target.attachedToTarget (browser level): a page the run did not open
// (a popup, a new tab, a prerender) is kept from running script or fetching,
// closed, and counted as one refused request. Other new targets are let go.
void containNewTarget(cdp& conn, observer& obs, const cdpMessage& event);

// Page.javascriptDialogOpening: dismissed and recorded as a problem.
void dismissDialog(cdp& conn, observer& obs, std::string_view pageSession, const cdpMessage& event);

// Inspector.targetCrashed: no command to the page can be answered any more.
void pageCrashed(cdp& conn, std::string_view pageSession);

}  // namespace lumivane
