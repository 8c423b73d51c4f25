#pragma once
// index.html: the whole batch as one page that opens offline from a CI
// artefact store, small however many orders there are. With a release
// verdict it leads; then the orders with their verdicts (failures on top),
// each row linking to the order's own page (order_page.hpp), where its
// screenshot, frames and records are. Every text from a game is escaped;
// nothing is loaded from elsewhere and no script is needed to read it.
#include <string>

#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// A pure function of the report's own records.
std::string renderIndex(const Summary& summary, const ReleaseVerdict* release = nullptr);

}  // namespace lumivane::report
