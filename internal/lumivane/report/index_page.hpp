#pragma once
// index.html: the whole batch as one self-contained page that opens offline
// from a CI artefact store. The orders with their verdicts come first
// (failures on top); then each order with its screenshot, the checks and
// what differs, a timeline, the requests, the adapter's messages and the
// problems. Every text from a game is escaped; nothing is loaded from
// elsewhere and no script is needed to read it.
#include <map>
#include <string>

#include "lumivane/report/filmstrip.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// The files of one order's folder as the page needs them.
struct OrderFiles {
  std::string trace;          // trace.json, "" when absent
  std::string verdict;        // verdict.json, "" when absent
  std::string result;         // result.json, "" when absent
  std::string screenshotSrc;  // a data: URL or a path relative to the page, "" when none
  std::vector<FilmFrame> frames;
};

// A pure function of the report's own records. `files` is keyed by order
// name; a release verdict, when given, leads the page.
std::string renderIndex(const Summary& summary, const std::map<std::string, OrderFiles>& files,
                        const ReleaseVerdict* release = nullptr);

}  // namespace lumivane::report
