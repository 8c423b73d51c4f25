#pragma once
// The lines of a text file that may be zstd-compressed (told by the frame's
// magic number, not the name), read as a stream: memory stays at one read
// chunk plus the longest line allowed, whatever the file's size.
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace lumivane::plan {

using platform::Error;
using platform::Result;

struct Line {
  std::uint64_t number = 0;  // from 1
  std::string_view text;     // without its line feed; valid until the next call
  bool oversized = false;    // longer than the limit: `text` is empty
};

class LineSource {
 public:
  // Lines longer than `maxLine` bytes are given as oversized and skipped.
  static Result<LineSource> open(const std::string& path, std::size_t maxLine);

  // The next line, or false at the end. A final line without a line feed
  // is a line; an empty file has none.
  Result<bool> next(Line& line);

  // Bytes of text given so far (after decompression).
  std::uint64_t bytes() const { return bytes_; }

 private:
  struct FreeDCtx {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
  };
  LineSource(platform::UniqueFd fd, std::string path, std::size_t maxLine);
  // Appends more text behind the unread part; 0 at the end of the input.
  Result<std::size_t> fill();
  Result<std::size_t> readRaw(char* into, std::size_t room);

  platform::UniqueFd fd_;
  std::string path_;
  std::size_t maxLine_;
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> zstd_;
  std::string in_;  // compressed bytes not yet given to zstd
  std::size_t inPos_ = 0, inEnd_ = 0;
  std::size_t frameLeft_ = 0;  // zstd's hint: nonzero while a frame is unfinished
  bool inputDone_ = false;
  std::string buf_;  // text: [begin_, end_) not yet given out
  std::size_t begin_ = 0, end_ = 0;
  bool skipping_ = false;  // inside an oversized line, looking for its end
  bool ended_ = false;
  std::uint64_t number_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace lumivane::plan
