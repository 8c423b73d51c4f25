#include "lumivane/plan/line_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumivane::plan {
namespace {

// Text is produced in chunks of this size at least; large enough that the
// per-call costs of read and zstd vanish, small enough to stay in cache.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kCompressedChunk = 256 << 10;
constexpr unsigned char kZstdMagic[4] = {0x28, 0xb5, 0x2f, 0xfd};

constexpr std::string_view kTruncated = "zstd stream ends inside a frame (truncated file)";

}  // namespace

LineSource::LineSource(platform::UniqueFd fd, std::string path, std::size_t maxLine)
    : fd_(std::move(fd)), path_(std::move(path)), maxLine_(maxLine) {}

Result<LineSource> LineSource::open(const std::string& path, std::size_t maxLine) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return platform::fail(Error(path + ": " + platform::systemError(errno).text()));
  LineSource s(std::move(fd), path, maxLine);
  s.buf_.resize(maxLine + kChunk + 1);
  s.in_.resize(kCompressedChunk);
  LV_ASSIGN_OR_RETURN(const std::size_t n, s.readRaw(s.in_.data(), s.in_.size()));
  if (n >= sizeof kZstdMagic && std::memcmp(s.in_.data(), kZstdMagic, sizeof kZstdMagic) == 0) {
    s.zstd_.reset(ZSTD_createDCtx());
    if (!s.zstd_) return platform::fail(Error(path + ": zstd: out of memory"));
    s.inEnd_ = n;
  } else {
    // Plain text: what was read is already text.
    std::memcpy(s.buf_.data(), s.in_.data(), n);
    s.end_ = n;
    s.bytes_ = n;
    s.inputDone_ = n == 0;
    std::string().swap(s.in_);
  }
  return s;
}

Result<std::size_t> LineSource::readRaw(char* into, std::size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), into, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return platform::fail(Error(path_ + ": " + platform::systemError(errno).text()));
  }
}

Result<std::size_t> LineSource::fill() {
  char* out = buf_.data() + end_;
  const std::size_t room = buf_.size() - end_;
  if (!zstd_) {
    if (inputDone_) return 0;
    LV_ASSIGN_OR_RETURN(const std::size_t n, readRaw(out, room));
    if (n == 0) inputDone_ = true;
    end_ += n;
    bytes_ += n;
    return n;
  }
  for (;;) {
    if (inPos_ == inEnd_ && !inputDone_) {
      LV_ASSIGN_OR_RETURN(inEnd_, readRaw(in_.data(), in_.size()));
      inPos_ = 0;
      inputDone_ = inEnd_ == 0;
    }
    ZSTD_outBuffer o{out, room, 0};
    ZSTD_inBuffer i{in_.data(), inEnd_, inPos_};
    const std::size_t r = ZSTD_decompressStream(zstd_.get(), &o, &i);
    if (ZSTD_isError(r)) return platform::fail(Error(path_ + ": zstd: " + ZSTD_getErrorName(r)));
    // A call that moves nothing answers with the next frame's header size;
    // only a call that did something says whether a frame is unfinished.
    if (i.pos != inPos_ || o.pos > 0) frameLeft_ = r;
    inPos_ = i.pos;
    if (o.pos > 0) {
      end_ += o.pos;
      bytes_ += o.pos;
      return o.pos;
    }
    if (inputDone_ && inPos_ == inEnd_) {
      if (frameLeft_ != 0) return platform::fail(Error(path_ + ": " + std::string(kTruncated)));
      return 0;
    }
  }
}

Result<bool> LineSource::next(Line& line) {
  for (;;) {
    const char* from = buf_.data() + begin_;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(lf - buf_.data());
      line.number = ++number_;
      line.oversized = skipping_;
      line.text = skipping_ ? std::string_view() : std::string_view(from, at - begin_);
      skipping_ = false;
      begin_ = at + 1;
      return true;
    }
    // No line end in what is buffered: an overlong line is dropped as it
    // streams by, so the buffer never holds more than the limit.
    if (skipping_ || end_ - begin_ > maxLine_) {
      skipping_ = true;
      begin_ = end_ = 0;
    } else if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (ended_) return false;
    LV_ASSIGN_OR_RETURN(const std::size_t n, fill());
    if (n > 0) continue;
    ended_ = true;
    if (skipping_ || end_ > begin_) {
      line.number = ++number_;
      line.oversized = skipping_;
      line.text = skipping_ ? std::string_view() : std::string_view(buf_.data() + begin_, end_ - begin_);
      skipping_ = false;
      begin_ = end_;
      return true;
    }
    return false;
  }
}

}  // namespace lumivane::plan
