#pragma once
// Which member breaks which rule: the validators answer with one fixed
// reason per group of rules, and these say, for people, the first member
// that breaks a rule, its value and the rule. Each is empty exactly when the
// matching validator accepts.
#include <string>
#include <string_view>

#include "releaseqa/records.hpp"

namespace releaseqa {

// namePattern as people read it.
inline constexpr std::string_view NamePatternText = "^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$";

// `at` names the record's place for the messages, e.g. "scenario.inputs".
std::string explainInputs(const Inputs& inputs, std::string_view at);
std::string explainSelection(const Selection& selection, std::string_view at);
std::string explainProfile(const Profile& profile, std::string_view at);
// Validate's rules in its order: schema and own digest, inputs, selection,
// profile, commitments, payout, events.
std::string explainScenario(const Scenario& scenario, std::string_view at);

// A text quoted as JSON and cut to a readable length.
std::string shownValue(std::string_view text);

}  // namespace releaseqa
