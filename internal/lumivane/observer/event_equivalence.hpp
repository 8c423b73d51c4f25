#pragma once
// Equivalence of a reported event and a saved one: the same JSON value, with
// numbers compared by exact rational value.
#include <cstddef>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

// Bounds that keep every exact value small (at most 640 decimal digits in a
// numerator or denominator), whatever the adapter sends.
inline constexpr std::size_t MaxNumberLiteralBytes = 128;
inline constexpr long MaxNumberExponent = 512;

// A number's exact value in lowest terms: the numerator alone when the
// denominator is 1, otherwise "numerator/denominator" with the sign on the
// numerator; zero is "0".
struct exactNumber {
  std::string value;
  friend bool operator==(const exactNumber&, const exactNumber&) = default;
};

// A parsed event. Numbers arrive as their literal text and become
// exactNumber when normalised; the two are distinct kinds, and neither ever
// equals a text. Object members are sorted by key so that member order does
// not matter; keys are unique because the strict reading refuses repeats.
// Texts and containers take their memory from a resource, so that a
// comparison can build both of its trees in one arena.
// A member is a struct of its own rather than a std::pair: a pair of a type
// still being defined cannot be instantiated by every compiler.
struct eventMember;
struct eventValue {
  using Text = std::pmr::string;
  using Array = std::pmr::vector<eventValue>;
  using Member = eventMember;
  using Object = std::pmr::vector<Member>;
  std::variant<std::nullptr_t, bool, Text, platform::json::Number, exactNumber, Array, Object> v;

  friend bool operator==(const eventValue&, const eventValue&) = default;
};
struct eventMember {
  eventValue::Text first;
  eventValue second;

  friend bool operator==(const eventMember&, const eventMember&) = default;
};

// The strict artefact reading of one JSON value of any kind, then its tree
// with numbers still literal. The tree's texts and containers come from
// `memory`, which must outlive it.
platform::Result<eventValue> parseEvent(std::string_view text,
                                        std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// The exact value of one number literal, or nothing when the literal is
// longer than 128 bytes, its exponent lies outside -512..512, or it is not a
// decimal number.
std::optional<exactNumber> exactValue(std::string_view literal);

// Replaces every number of the tree by its exactNumber, in place. False when
// any number fails; the tree is then partly normalised and must not be used.
bool numberNormalize(eventValue& value);

// True when both texts pass the strict artefact reading, normalise, and their
// trees are equal.
bool sameEvent(std::string_view a, std::string_view b);

}  // namespace lumivane
