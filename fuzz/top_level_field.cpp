// The book scanner over arbitrary bytes: the first byte gives the key's
// length, the key follows, the rest is the text. Whatever the input, the
// scanner must stay inside it; over strict JSON it must give exactly the
// value of the first member with that name as written.
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace {

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

std::string_view trimRight(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) {
    v.remove_suffix(1);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t keyLength = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::string_view key = fuzz::bytes(data + 1, keyLength);
  const std::string_view raw = fuzz::bytes(data + 1 + keyLength, size - 1 - keyLength);

  auto field = library::topLevelField(raw, key);
  if (field) FUZZ_CHECK(within(*field, raw), "field view outside the text");

  // The walk the field is built on, over the same text, must stay inside it too.
  std::optional<std::string_view> first;
  bool walked = false;
  if (auto members = library::MemberScanner::open(raw)) {
    for (;;) {
      auto m = members->next();
      if (!m) break;
      if (!*m) {
        walked = true;
        FUZZ_CHECK(members->offset() <= raw.size(), "scanner offset past the text");
        break;
      }
      FUZZ_CHECK(within((*m)->name, raw) && within((*m)->value, raw), "member view outside the text");
      if (!first && (*m)->name == key) first = (*m)->value;
    }
  }

  if (!releaseqa::uniqueJSON(raw)) return 0;
  if (first) {
    FUZZ_CHECK(field && *field == *first, "topLevelField and the member walk disagree");
    FUZZ_CHECK(releaseqa::uniqueJSON(trimRight(*field)).has_value(), "member value of strict JSON is not strict JSON");
  } else if (walked) {
    FUZZ_CHECK(!field, "topLevelField found a member the walk did not");
  }
  return 0;
}
