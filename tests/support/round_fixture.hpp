#pragma once
// Valid release-QA material for tests that need a work order: a book text,
// sample inputs, selection and profile, and the scenario captured from them.
//
//   std::string text = roundfixture::bookText(3);            // id 17, payout 150
//   auto scenario = roundfixture::captureScenario(text);    // Result<Scenario>
//   auto book = releaseqa::ParseBook(text);                  // the matching Book
//
// Everything here is deterministic: equal arguments give equal bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/book.hpp"
#include "platform/error.hpp"
#include "releaseqa/records.hpp"

namespace roundfixture {

inline constexpr std::uint64_t kBookId = 17;
inline constexpr std::int64_t kPayoutX100 = 150;

// A compact book: {"id":<id>,"payoutMultiplier":<payout>,"events":[...]}.
// Event i (0-based) is {"index":i,"type":"reveal","board":[...],"note":"step i"};
// the last one, at index events-1, is {"index":...,"type":"finalWin","amount":<payout>}.
// events must be at least 1.
std::string bookText(std::size_t events, std::uint64_t id = kBookId, std::int64_t payoutX100 = kPayoutX100);

// Inputs with identities "demo-project", "demo-game", "r1" and seven distinct
// lowercase digests.
releaseqa::Inputs sampleInputs();
// Mode "base", no variant, the given book id, cost "100".
releaseqa::Selection sampleSelection(std::uint64_t bookId = kBookId);
// "desktop", 1280x720, "EUR", "en", reduced motion off, actions ["spin"].
releaseqa::Profile sampleProfile();

// ParseBook of the text, then Capture with sampleInputs, a sampleSelection
// naming the book's id, and sampleProfile. Errors of either are returned.
platform::Result<releaseqa::Scenario> captureScenario(std::string_view bookText);

}  // namespace roundfixture
