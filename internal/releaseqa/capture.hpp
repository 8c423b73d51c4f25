#pragma once
// Builds a complete, self-digesting scenario from inputs, selection, profile and book.
#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

// On failure the error and no scenario (callers treat it as the empty one).
Result<Scenario> Capture(const Inputs& inputs, const Selection& selected, const Profile& profile,
                         const library::Book& book);

}  // namespace releaseqa
