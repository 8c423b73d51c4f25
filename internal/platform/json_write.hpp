#pragma once
// The one string escaper shared by every JSON writer: the canonical digest
// form, the printed result and the debugger commands.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::json {

// Appends `text` as a JSON string with its quotes: `"` and `\` escaped, the
// control characters as \b \t \n \f \r or \u00xx (lowercase hex), `<` `>` `&`
// as \u003c \u003e \u0026, U+2028/U+2029 escaped, every byte that does not
// begin a well-formed UTF-8 sequence written as U+FFFD, everything else as
// its own bytes.
void appendQuoted(std::string& out, std::string_view text);

void appendInt(std::string& out, std::int64_t v);

}  // namespace platform::json
