#pragma once
// Hostile front-ends: the fixture game's entry page with one misbehaviour
// from tests/fixtures/hostile/ added, its placeholders filled in.
#include <map>
#include <string>

#include "platform/error.hpp"

namespace e2e {

inline constexpr const char* kHostileEntry = "hostile.html";

// Writes <frontend>/hostile.html: the fixture's index.html with the file
// tests/fixtures/hostile/<misbehaviour>.html inserted before </body>, every
// "{{KEY}}" in it replaced by values[KEY]. A placeholder without a value is
// an error, so a template cannot silently keep one.
platform::Result<void> writeHostilePage(const std::string& frontend, const std::string& misbehaviour,
                                        const std::map<std::string, std::string>& values);

}  // namespace e2e
