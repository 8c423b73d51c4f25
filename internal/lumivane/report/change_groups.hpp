#pragma once
// The changes of a batch grouped by identity: one entry per change, with
// every frame and order it occurs on, so the title drawn in another colour
// on every frame of three orders is one thing to review and to approve.
#include <vector>

#include "lumivane/report/markup.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// The groups, those on the most frames first (then by identity), each
// listing its frames in the orders' order.
std::vector<ChangeGroup> groupChanges(const std::vector<OrderOutcome>& orders);

// "835 pixels differ within x 40, y 20, 400x48: 26 frames of 3 orders".
std::string changeHeadline(const ChangeGroup& group);

// The index page's list of the groups, each frame linked to the image that
// shows its change; nothing when no frame differs.
void changesSection(MarkupWriter& w, const std::vector<ChangeGroup>& groups);

}  // namespace lumivane::report
