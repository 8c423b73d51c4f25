// The event pipe's framing fed in arbitrary chunks, as the reader thread
// gets them: each byte of a small header gives a chunk's length. The
// messages taken out, each with its NUL, must be exactly the input up to
// its last NUL, in order; a message must also decode leniently without harm.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.hpp"
#include "lumivane/cdp/cdp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::string pending;
  std::string delivered;  // every message with its terminator, in order
  std::string fed;

  auto drain = [&](bool atEOF) {
    for (;;) {
      auto split = lumivane::splitCDP(pending, atEOF);
      if (!split) {
        FUZZ_CHECK(atEOF && !pending.empty(), "framing error before the end of input or with nothing buffered");
        FUZZ_CHECK(pending.find('\0') == std::string::npos, "framing error with a whole message buffered");
        return false;
      }
      FUZZ_CHECK(split->consumed <= pending.size(), "consumed more than was buffered");
      if (!split->message) {
        FUZZ_CHECK(split->consumed == 0, "bytes consumed without a message");
        FUZZ_CHECK(pending.find('\0') == std::string::npos, "whole message left in the buffer");
        return true;
      }
      const std::string_view m = *split->message;
      FUZZ_CHECK(m.data() == pending.data() && m.size() + 1 == split->consumed, "message is not the buffer's head");
      FUZZ_CHECK(m.find('\0') == std::string_view::npos && pending[m.size()] == '\0', "message not cut at its NUL");
      lumivane::cdpMessage msg;
      (void)platform::json::readRecord(m, msg, platform::json::Unknown::Ignore);
      delivered.append(m);
      delivered.push_back('\0');
      pending.erase(0, split->consumed);
    }
  };

  while (provider.remaining_bytes() > 0) {
    const std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string chunk = provider.ConsumeBytesAsString(length);
    fed += chunk;
    pending += chunk;
    drain(false);
  }
  const bool clean = drain(true);
  const std::size_t lastNul = fed.rfind('\0');
  const std::size_t whole = lastNul == std::string::npos ? 0 : lastNul + 1;
  FUZZ_CHECK(delivered == std::string_view(fed).substr(0, whole), "delivered messages differ from the input");
  FUZZ_CHECK(clean == (whole == fed.size()), "end of input judged wrongly");
  return 0;
}
