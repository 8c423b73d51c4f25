/*
 * Builds a book's JSON text by hand and turns such text into a scenario by parsing it and
 * capturing the result with fixed sample records. No clock or random source is involved, so
 * results depend on the arguments alone.
 */
#include "support/round_fixture.hpp"

#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"

namespace roundfixture {

std::string bookText(std::size_t events, std::uint64_t id, std::int64_t payoutX100) {
  std::string out =
      "{\"id\":" + std::to_string(id) + ",\"payoutMultiplier\":" + std::to_string(payoutX100) + ",\"events\":[";
  // Written as i + 1 < events because events - 1 would wrap around at zero. With events = 3 this
  // gives reveals 0 and 1, and finalWin follows at index 2.
  for (std::size_t i = 0; i + 1 < events; ++i) {
    out += "{\"index\":" + std::to_string(i) + ",\"type\":\"reveal\",\"board\":[" + std::to_string(i % 7) + "," +
           std::to_string((i * 3) % 5) + "],\"note\":\"step " + std::to_string(i) + "\"},";
  }
  const std::size_t last = events == 0 ? 0 : events - 1;
  out +=
      "{\"index\":" + std::to_string(last) + ",\"type\":\"finalWin\",\"amount\":" + std::to_string(payoutX100) + "}]}";
  return out;
}

releaseqa::Inputs sampleInputs() {
  auto d = [](char c) { return std::string(64, c); };
  return releaseqa::Inputs{"demo-project", "demo-game", "r1", d('1'), d('2'), d('3'), d('4'), d('5'), d('6'), d('7')};
}

releaseqa::Selection sampleSelection(std::uint64_t bookId) {
  return releaseqa::Selection{"base", "", std::to_string(bookId), "100"};
}

releaseqa::Profile sampleProfile() {
  return releaseqa::Profile{"desktop", 1280, 720, "EUR", "en", false, std::vector<std::string>{"spin"}};
}

platform::Result<releaseqa::Scenario> captureScenario(std::string_view text) {
  // A parse error returns from here, before Capture; the parsed id then keeps the selection
  // matched to the book.
  LV_ASSIGN_OR_RETURN(const library::Book book, releaseqa::ParseBook(text));
  return releaseqa::Capture(sampleInputs(), sampleSelection(book.id), sampleProfile(), book);
}

}  // namespace roundfixture
