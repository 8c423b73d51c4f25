#include "lumivane/plan/book_reader.hpp"

#include <algorithm>
#include <string>

#include "releaseqa/book_reading.hpp"

namespace lumivane::plan {
namespace {

// A line costs its bookkeeping besides its bytes: a block of empty lines is
// cut by this count, so that it stays as small as a block of text.
constexpr std::size_t kLineOverhead = 64;

}  // namespace

struct BookReader::Block {
  struct Entry {
    std::uint64_t number;
    std::size_t begin, size;
    bool oversized;
  };
  std::uint64_t sequence = 0;
  std::string text;  // the lines' bytes, one after another
  std::vector<Entry> entries;
  std::vector<BookLine> lines;     // the readings, filled by a reader
  std::vector<std::string> types;  // the lines' event types, one after another
};

BookReader::BookReader(LineSource source, BookReaderOptions options)
    : source_(std::move(source)),
      options_{std::max<std::size_t>(options.blockBytes, 1), std::max(options.readers, 1u)},
      inFlight_(options_.readers + 3) {
  try {
    threads_.emplace_back([this] { cut(); });
    for (unsigned i = 0; i < options_.readers; ++i) threads_.emplace_back([this] { read(); });
  } catch (...) {
    // The threads already running would wait for work that will not come.
    stop();
    throw;
  }
}

BookReader::~BookReader() { stop(); }

void BookReader::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cutterWaits_.notify_all();
  readerWaits_.notify_all();
  threads_.clear();
}

std::unique_ptr<BookReader::Block> BookReader::cutBlock() {
  // A spare block's buffers are reused as they are: a fresh megabyte for
  // every block costs the allocator more than the copy into it.
  std::unique_ptr<Block> block;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!block) block = std::make_unique<Block>();
  block->text.clear();
  block->entries.clear();
  Line line;
  while (block->text.size() + block->entries.size() * kLineOverhead < options_.blockBytes) {
    auto more = source_.next(line);
    if (!more) {
      // The lines cut before the failure are still given.
      std::lock_guard lock(mutex_);
      inputError_ = more.error();
      break;
    }
    if (!*more) break;
    block->entries.push_back({line.number, block->text.size(), line.text.size(), line.oversized});
    block->text.append(line.text);
  }
  return block;
}

void BookReader::cut() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      cutterWaits_.wait(lock, [&] { return stopping_ || cutCount_ - freedCount_ < inFlight_; });
      if (stopping_) return;
    }
    std::unique_ptr<Block> block = cutBlock();
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      ended = block->entries.empty() || inputError_.has_value();
      if (!block->entries.empty()) {
        block->sequence = cutCount_++;
        toRead_.push_back(std::move(block));
      }
      inputEnded_ = ended;
    }
    if (ended) {
      readerWaits_.notify_all();
      callerWaits_.notify_all();
      return;
    }
    readerWaits_.notify_one();
  }
}

void BookReader::read() {
  for (;;) {
    std::unique_ptr<Block> block;
    {
      std::unique_lock lock(mutex_);
      readerWaits_.wait(lock, [&] { return stopping_ || !toRead_.empty() || inputEnded_; });
      if (stopping_ || toRead_.empty()) return;
      block = std::move(toRead_.front());
      toRead_.pop_front();
    }
    const std::string_view text = block->text;
    block->lines.resize(block->entries.size());
    block->types.clear();
    std::vector<std::size_t> typesAt(block->entries.size());
    for (std::size_t i = 0; i < block->entries.size(); ++i) {
      const auto& e = block->entries[i];
      BookLine& l = block->lines[i];
      l = BookLine{e.number, text.substr(e.begin, e.size), e.oversized};
      typesAt[i] = block->types.size();
      if (e.oversized) continue;
      auto reading = releaseqa::readBook(l.text, releaseqa::EventSummaries::Types);
      if (!reading) {
        l.fault = std::move(reading.error());
        continue;
      }
      l.id = reading->id;
      l.payoutX100 = reading->payoutX100;
      for (auto& event : reading->events.summaries) block->types.push_back(std::move(event.type));
    }
    // The types are placed once they stop moving.
    for (std::size_t i = 0; i < block->lines.size(); ++i) {
      const std::size_t end = i + 1 < typesAt.size() ? typesAt[i + 1] : block->types.size();
      block->lines[i].types = std::span<const std::string>(block->types).subspan(typesAt[i], end - typesAt[i]);
    }
    {
      std::lock_guard lock(mutex_);
      const std::uint64_t sequence = block->sequence;
      readBlocks_.emplace(sequence, std::move(block));
    }
    callerWaits_.notify_one();
  }
}

Result<const BookLine*> BookReader::next() {
  for (;;) {
    if (current_ && at_ < current_->lines.size()) return &current_->lines[at_++];
    std::unique_lock lock(mutex_);
    if (current_) {
      spare_.push_back(std::move(current_));
      ++freedCount_;
      cutterWaits_.notify_one();
    }
    // Blocks come back in the order they were cut: the next one wanted is
    // the one after those freed.
    const std::uint64_t wanted = freedCount_;
    callerWaits_.wait(lock, [&] { return readBlocks_.contains(wanted) || (inputEnded_ && wanted == cutCount_); });
    auto it = readBlocks_.find(wanted);
    if (it == readBlocks_.end()) {
      if (inputError_) return platform::fail(*inputError_);
      return nullptr;
    }
    current_ = std::move(it->second);
    readBlocks_.erase(it);
    at_ = 0;
  }
}

}  // namespace lumivane::plan
