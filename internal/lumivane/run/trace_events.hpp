#pragma once
// What the event pump and the page guard tell a run's trace: the request
// filter's decisions, console messages, exceptions, browser log entries,
// dialogs and closed targets. Each reads what it needs from the event
// itself, so a run without a trace reads nothing more than before.
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/trace/run_trace.hpp"

namespace lumivane {

// Runtime.consoleAPICalled of type error, assert or warning; `text` is the
// joined arguments.
void traceConsole(RunTrace& trace, std::string_view type, std::string_view text, const cdpMessage& event);
// Runtime.exceptionThrown; `text` as the observer recorded it.
void traceException(RunTrace& trace, std::string_view text, const cdpMessage& event);
// Log.entryAdded, every level: policy violations apart from the rest.
void traceLogEntry(RunTrace& trace, const cdpMessage& event);
// Page.javascriptDialogOpening.
void traceDialog(RunTrace& trace, const cdpMessage& event);
// Target.attachedToTarget of a page the run closed.
void traceClosedTarget(RunTrace& trace, const cdpMessage& event);
// One decision of the request filter.
void traceFilter(RunTrace& trace, std::string_view url, std::string_view method, bool allowed);

}  // namespace lumivane
