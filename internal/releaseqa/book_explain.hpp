#pragma once
// Every rule a book breaks, for people checking their books before they
// pack an order. The strict reading (book_reading) stops at its first
// reason and answers with one fixed text per group of rules; this pass goes
// on, naming each member that breaks a rule, its value and the rule.
//
// It never decides anything: a book is accepted or refused by ParseBook
// alone, and this pass gives no sentence exactly when ParseBook accepts.
// A text that is not JSON (or too large) gives one sentence, since its
// members cannot be told apart.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace releaseqa {

// More would bury the first ones; the last sentence then says how many more.
inline constexpr std::size_t MaxBookProblems = 100;

// Sentences like `member "events[2].amount": 151 differs from payoutMultiplier 150`,
// in the order of the text; empty exactly when ParseBook accepts `data`.
std::vector<std::string> explainBook(std::string_view data);

}  // namespace releaseqa
