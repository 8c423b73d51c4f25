#pragma once
// orders/<name>/index.html: one order's page, beside the files it shows, so
// that every link on it is relative to its own folder and the folder can be
// moved or kept apart from the report. First the one fact a reviewer needs
// (lead_fact.hpp), then the screenshot, the checks and what differs, the
// frames, a timeline, the requests, the adapter's messages and the problems
// not said above. Every text from a game is escaped; nothing is loaded from
// elsewhere and no script is needed to read it (its inlined scripts only
// open the folds a link leads into and slide a differing frame over its
// approved image).
#include <string>
#include <vector>

#include "lumivane/report/filmstrip.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

inline constexpr const char* kOrderPage = "index.html";

// Another outcome of the same order, as a page links it.
struct OutcomeLink {
  std::string href;  // its page, relative to this one
  std::string label;
  std::string verdict;
};

// The files of one order's folder as its page needs them.
struct OrderFiles {
  std::string trace;          // trace.json, "" when absent
  std::string verdict;        // verdict.json, "" when absent
  std::string result;         // result.json, "" when absent
  std::string screenshotSrc;  // relative to the page, "" when none
  std::vector<FilmFrame> frames;
  // Frames that were judged and then not kept beside the page (a passing
  // outcome gathered from elsewhere keeps only its screenshot).
  std::size_t framesNotKept = 0;
  // The records that are there and could not be read, and why.
  std::vector<std::string> unreadable;
  // The order's other outcomes, when more than one is bound to it.
  std::vector<OutcomeLink> otherOutcomes;
  // The report's index page, relative to this one, where each change of the
  // approved frames is listed once.
  std::string reportIndex = "../../index.html";
};

// The files of the order folder `dir`; `framesKept` false when its frames
// were judged and removed, which the page then says.
OrderFiles loadOrderFiles(const std::string& dir, bool framesKept = true);

// A pure function of the order's own records.
std::string renderOrderPage(const OrderOutcome& outcome, const OrderFiles& files);

// Writes `dir`/index.html from the folder's files.
// `reportIndex` as OrderFiles has it; empty for the default.
platform::Result<void> writeOrderPage(const std::string& dir, const OrderOutcome& outcome, bool framesKept = true,
                                      const std::vector<OutcomeLink>& otherOutcomes = {},
                                      const std::string& reportIndex = "");

// `orderDir`/outcome-<k>: where the k-th outcome of an order with more
// than one lies (k from 2; the first is the one `orderDir` shows).
std::string outcomeDir(const std::string& orderDir, std::size_t k);

// An order with more than one outcome, placed in `orderDir` (the first of
// `outcomes`) and outcomeDir(orderDir, k) for the k-th: writes each one's
// page again, linking every other. An outcome that passed had its frames
// judged and not kept.
platform::Result<void> linkOutcomes(const std::string& orderDir, const std::vector<const OrderOutcome*>& outcomes);

}  // namespace lumivane::report
