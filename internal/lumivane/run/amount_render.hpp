#pragma once
// Text a page draws on a canvas (2D or WebGL), read from a frame's pixels:
// each declared box is compared with a few candidate texts rendered in the
// declared font by the same browser, in a script world of the worker's own
// (its canvas uses the document's loaded fonts), while page time still
// stands at the frame's capture. The candidates are the declared text, the
// book's amount as the check of amounts will want it, and the amounts a
// wrong screen most likely shows instead (ten times, a tenth, one minor
// unit off); the box shows the one that wins clearly (text_match.hpp).
// Text in the game's bitmap font, or in no font the page names, is read
// from the same candidates without the browser (amount_readers.hpp).
#include <string_view>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/run/amount_readers.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "platform/json_value.hpp"
#include "releaseqa/records.hpp"

namespace lumivane {

// The texts a drawn amount's box may show, the declared one first; none twice.
std::vector<std::string> drawnCandidates(const TraceAmount& a, const platform::json::Value& book,
                                         const releaseqa::Profile& profile);

// Fills `shown` and `score` of each drawn amount of `amounts` that can be
// read, or `unread` with why not; layout reads are left as they are. `png`
// is the frame's own capture, in device pixels of the viewport. Text in a
// CSS font is rendered by the browser; in a bitmap font, or in none, it is
// read with `readers` (amount_readers.hpp).
void readDrawnAmounts(const platform::Context& ctx, cdp& conn, std::string_view session, std::string_view frameId,
                      std::string_view png, const platform::json::Value& book, const releaseqa::Profile& profile,
                      AmountReaders& readers, std::vector<TraceAmount>& amounts);

}  // namespace lumivane
