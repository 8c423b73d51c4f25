#include "releaseqa/capture.hpp"

#include <string>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa {

namespace {
constexpr std::string_view kIdentityDiffers = "book identity or payout metadata differs";
}  // namespace

Result<Scenario> Capture(const Inputs& inputs, const Selection& selected, const Profile& profile,
                         const library::Book& book) {
  LV_TRY(validateInputs(inputs));
  LV_TRY(validateSelection(selected));
  LV_TRY(validateProfile(profile));
  // The book's bytes are read in place: the same checks as ParseBook, with
  // the events summarised in the same walk and no second copy of the text.
  LV_ASSIGN_OR_RETURN(auto reading, readBook(book.raw, EventSummaries::Collect));
  if (reading.id != book.id || reading.payoutX100 != book.payoutX100 || selected.bookId != std::to_string(book.id)) {
    return platform::fail(invalid(kIdentityDiffers));
  }
  Scenario s;
  s.schema = Schema;
  s.inputs = inputs;
  s.selection = selected;
  s.profile = profile;
  // A captured scenario always states its actions; none becomes a present empty list.
  if (!s.profile.actions) s.profile.actions.emplace();
  s.bookSha256 = digest(book.raw);
  s.eventsSha256 = digest(reading.events.raw);
  s.payoutX100 = std::to_string(book.payoutX100);
  s.events = std::move(reading.events.summaries);
  // sha256 is still empty here, so the canonical digest of s is its scenario
  // digest; hashing s directly spares a copy of the whole scenario.
  s.sha256 = canonicalDigest(s);
  return s;
}

}  // namespace releaseqa
