#pragma once
// The report folder: orders/<name>/ for each order's own files and its page
// (order_page.hpp), and summary.json, junit.xml and index.html over the
// whole batch, made from the outcomes alone: however many orders a report
// has, writing it never holds more than their summary.
#include <string>

#include "lumivane/report/index_page.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// <report>/orders/<name>
std::string orderDir(const std::string& report, const std::string& name);

// Creates <report> and <report>/orders as needed, and an empty folder for
// each order (an old one of the same name is removed first); whatever else
// lies in <report>/orders, an earlier batch's orders, is removed.
platform::Result<void> prepareReport(const std::string& report, const std::vector<std::string>& names);

// summary.json, junit.xml and index.html, readable by all (0644); with a
// release verdict, summary.json holds it, the page leads with it, and
// failed.txt and failed.nul list the work-order paths of the orders that did
// not pass (failed, flaky or missing), so that they can be run again
// (failed_list.hpp).
platform::Result<void> writeReport(const std::string& report, const Summary& summary,
                                   const ReleaseVerdict* release = nullptr);

}  // namespace lumivane::report
