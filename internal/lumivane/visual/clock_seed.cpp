/*
 * Hashes the order's baseline key, so orders with equal keys share one seed.
 */
#include "lumivane/visual/clock_seed.hpp"

#include "lumivane/visual/baseline_check.hpp"
#include "releaseqa/artifact_json.hpp"

namespace lumivane::visual {

std::string clockSeedOf(const Work& work) { return releaseqa::canonicalDigest(baselineKey(work)); }

}  // namespace lumivane::visual
