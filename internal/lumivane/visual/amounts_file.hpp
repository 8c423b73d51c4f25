#pragma once
// amounts.json: the amounts each kept frame declared on screen, read at the
// frame's capture, kept beside the frames folder so that the run record can
// bind them as it binds the frames. Written by the frame recorder of every
// run that reads amounts (frames kept under the stepped clock), read back
// here alone, with its name and its cap, by whoever judges or copies it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lumivane/trace/run_trace.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"

namespace lumivane::visual {

inline constexpr const char* kAmountsFile = "amounts.json";
// 64 frames of at most 32 reads, each with five texts from the page that
// the reader clips to 256 UTF-16 units (at most 6 bytes each once escaped)
// and one short text of the worker's: under 17 MB at worst. A larger file
// was not written by a recorder.
inline constexpr std::size_t kAmountsReadCap = std::size_t{32} << 20;

// One read as the file keeps it: the trace's record, with its keys, less
// what only says how the read went (the best candidate's score, the time
// the rendering took; the trace keeps both). The file holds what the
// judgement reads, so the same frames read alike give the same bytes.
struct KeptAmount : TraceAmount {
  static constexpr auto fields() {
    namespace json = platform::json;
    return std::tuple{json::field("read", &TraceAmount::read),
                      json::field("pointer", &TraceAmount::pointer),
                      json::field("declared", &TraceAmount::declared),
                      json::field("style", &TraceAmount::style),
                      json::field("shown", &TraceAmount::shown),
                      json::field("x", &TraceAmount::x),
                      json::field("y", &TraceAmount::y),
                      json::field("width", &TraceAmount::width),
                      json::field("height", &TraceAmount::height),
                      json::field("visible", &TraceAmount::visible),
                      json::field("font", &TraceAmount::font),
                      json::field("unread", &TraceAmount::unread)};
  }
};

// The reads of one kept frame, named by its file in the frames folder. A
// frame read with nothing declared has an empty list; a frame not read
// (the ready frame, a read that failed) is not listed.
struct FrameAmounts {
  std::string frame;
  std::vector<KeptAmount> amounts;
  static constexpr auto fields() {
    return std::tuple{platform::json::field("frame", &FrameAmounts::frame),
                      platform::json::field("amounts", &FrameAmounts::amounts)};
  }
};

struct AmountsFile {
  std::int64_t schema = 1;
  std::vector<FrameAmounts> frames;  // in the frames' name order
  static constexpr auto fields() {
    return std::tuple{platform::json::field("schema", &AmountsFile::schema),
                      platform::json::field("frames", &AmountsFile::frames)};
  }
};

extern const platform::Error ErrAmountsFile;  // "not an amounts file"

// Compact JSON, every member in field order, and a line feed.
std::string writeAmountsFile(const AmountsFile& file);

// Strict reading: no unknown members, values of their fields' kinds,
// schema 1, and frames named as frames are, each once, in name order.
platform::Result<AmountsFile> decodeAmountsFile(std::string_view text);

// amounts.json in the folder `dir`, as its bytes: nullopt when there is
// none (a run that read no amounts, or one from before they were kept);
// fails, naming the file, when it cannot be read or is over its cap.
platform::Result<std::optional<std::string>> readAmountsText(const std::string& dir);

// The same, decoded; fails, naming the file, when it does not decode.
platform::Result<std::optional<AmountsFile>> readAmountsIn(const std::string& dir);

// SHA-256 of amounts.json in `dir`, empty when there is none.
platform::Result<std::string> amountsDigestIn(const std::string& dir);

}  // namespace lumivane::visual
