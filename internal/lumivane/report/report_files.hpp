#pragma once
// The report folder: orders/<name>/ for each order's own files, and
// summary.json, junit.xml and index.html over the whole batch. index.html is
// made from the folder's own files, so it can be made again from a report.
#include <string>

#include "lumivane/report/index_page.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// Screenshots up to this size are embedded in index.html; larger ones are
// linked relatively, and so is every one once the embedded ones reach the total.
inline constexpr std::size_t kEmbedScreenshotMax = 2 << 20;
inline constexpr std::size_t kEmbedTotalMax = 24 << 20;

// <report>/orders/<name>
std::string orderDir(const std::string& report, const std::string& name);

// Creates <report> and <report>/orders as needed, and an empty folder for
// each order (an old one of the same name is removed first).
platform::Result<void> prepareReport(const std::string& report, const std::vector<std::string>& names);

// The files of one order folder as index.html shows them; `embedded` counts
// the screenshot bytes embedded so far.
OrderFiles loadOrderFiles(const std::string& report, const std::string& name, std::size_t& embedded);

// summary.json, junit.xml and index.html; with a release verdict, summary.json
// holds it and the page leads with it.
platform::Result<void> writeReport(const std::string& report, const Summary& summary,
                                   const ReleaseVerdict* release = nullptr);

}  // namespace lumivane::report
