#pragma once
// Why a work order is refused, for the people who made it. The worker itself
// answers every refusal with one fixed sentence; this runs the same passes
// and rules and names the first member that breaks one, and the rule.
#include <string>
#include <string_view>

namespace lumivane {

// Empty when the worker would accept these bytes as a work order: the strict
// decoder, then the rules on the decoded order (schema, run budget, entry
// path, the scenario, the front-end manifest, the book against the
// scenario). Otherwise one sentence, for example
//   member "timeoutMs": 500 is below 1000
//   member "scenario.inputs.revision": "1.0+x" does not match ^...$
//   unknown member "foo" at top level
//   not JSON: malformed JSON at byte 17
std::string explainWorkRefusal(std::string_view raw);

}  // namespace lumivane
