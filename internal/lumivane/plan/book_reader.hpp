#pragma once
// A library's lines read with the strict book reading on more than one
// core, given back one by one in line order, so that what follows them is
// the same as a reading on one core, line for line.
//
// Three kinds of threads share the work:
// - the cutter owns the LineSource: it decompresses, cuts the text into
//   blocks of whole lines (each block owns a copy of its bytes) and queues
//   them;
// - the readers each take a whole block off the queue and own it while they
//   read every line of it; then they hand it to the reordering;
// - the caller of `next` owns the block it is giving lines from, takes the
//   blocks back in the order they were cut, and frees each once it is done.
// Blocks in flight are bounded (the cutter waits for the caller), so memory
// stays at a few blocks whatever the library's size. Every wait ends when
// the reader is destroyed, which stops the threads and joins them.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lumivane/plan/line_source.hpp"

namespace lumivane::plan {

// One line and what the strict book reading found in it, kept small: a
// block holds a few thousand of them.
struct BookLine {
  std::uint64_t number = 0;    // from 1
  std::string_view text;       // valid until the next call of `next`
  bool oversized = false;      // longer than the source's limit: not read
  std::optional<Error> fault;  // why the reading refused the line
  std::uint64_t id = 0;
  std::int64_t payoutX100 = 0;
  std::span<const std::string> types;  // each event's type, in order
};

struct BookReaderOptions {
  std::size_t blockBytes = 1 << 20;  // a block is cut once it holds this much
  unsigned readers = 2;
};

class BookReader {
 public:
  // Starts the threads over `source`, which the reader owns from now on.
  BookReader(LineSource source, BookReaderOptions options);
  ~BookReader();
  BookReader(const BookReader&) = delete;
  BookReader& operator=(const BookReader&) = delete;

  // The next line, or nullptr at the end; the source's failure (a read
  // error, a truncated zstd stream) once the lines before it are given.
  Result<const BookLine*> next();

 private:
  struct Block;
  void cut();
  void read();
  // Cuts the next block; an empty one at the end. A failure of the source
  // goes to inputError_, after the lines before it.
  std::unique_ptr<Block> cutBlock();
  // Stops the threads and joins them.
  void stop();

  LineSource source_;  // the cutter's alone once the threads run
  const BookReaderOptions options_;
  const std::size_t inFlight_;  // blocks cut and not yet freed by the caller

  std::mutex mutex_;
  std::condition_variable cutterWaits_, readerWaits_, callerWaits_;
  // Guarded by mutex_:
  std::deque<std::unique_ptr<Block>> toRead_;
  std::vector<std::unique_ptr<Block>> spare_;                   // freed blocks, kept for their buffers
  std::map<std::uint64_t, std::unique_ptr<Block>> readBlocks_;  // by sequence number
  std::uint64_t cutCount_ = 0, freedCount_ = 0;
  bool inputEnded_ = false, stopping_ = false;
  std::optional<Error> inputError_;

  // The caller's:
  std::unique_ptr<Block> current_;
  std::size_t at_ = 0;

  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace lumivane::plan
