#pragma once
// Reads a committed fixture under tests/fixtures/releaseqa byte for byte.
#include <fstream>
#include <iterator>
#include <string>

namespace releaseqa_test {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/releaseqa/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace releaseqa_test
