#include "lumivane/origin/static_file.hpp"

#include <sys/random.h>

#include <chrono>
#include <limits>

#include "platform/hash.hpp"

namespace lumivane::origin {
namespace {

constexpr std::string_view kRangeNotSatisfiable = "range not satisfiable";
constexpr std::int64_t kNoNumber = -1;
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A field that is present but empty says nothing.
std::optional<std::string_view> present(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string_view v = trimOws(*field);
  if (v.empty()) return std::nullopt;
  return v;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Decimal digits, saturating at kHuge; kNoNumber for anything else.
std::int64_t digits(std::string_view s) {
  if (s.empty()) return kNoNumber;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kNoNumber;
    int d = c - '0';
    n = n > (kHuge - d) / 10 ? kHuge : n * 10 + d;
  }
  return n;
}

// A boundary that the content is vanishingly unlikely to contain.
std::string newBoundary() {
  unsigned char raw[16];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto sum = platform::sha256(std::string_view(reinterpret_cast<const char*>(&now), sizeof now));
    for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] = sum[i];
  }
  return platform::hexLower(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string contentRange(const ByteRange& r, std::int64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

Reply wholeContent(std::int64_t size, std::string_view mediaType) {
  Reply r;
  r.status = 200;
  r.fields.emplace_back("Content-Type", std::string(mediaType));
  r.fields.emplace_back("Accept-Ranges", "bytes");
  if (size > 0) r.body.emplace_back(FileSpan{0, size});
  return r;
}

Reply partialContent(const std::vector<ByteRange>& ranges, std::int64_t size, std::string_view mediaType) {
  Reply r;
  r.status = 206;
  r.fields.emplace_back("Accept-Ranges", "bytes");
  if (ranges.size() == 1) {
    r.fields.emplace_back("Content-Type", std::string(mediaType));
    r.fields.emplace_back("Content-Range", contentRange(ranges[0], size));
    r.body.emplace_back(FileSpan{ranges[0].first, ranges[0].last - ranges[0].first + 1});
    return r;
  }
  std::string boundary = newBoundary();
  r.fields.emplace_back("Content-Type", "multipart/byteranges; boundary=" + boundary);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string head = i == 0 ? "--" : "\r\n--";
    head += boundary;
    head += "\r\nContent-Type: ";
    head += mediaType;
    head += "\r\nContent-Range: ";
    head += contentRange(ranges[i], size);
    head += "\r\n\r\n";
    r.body.emplace_back(std::move(head));
    r.body.emplace_back(FileSpan{ranges[i].first, ranges[i].last - ranges[i].first + 1});
  }
  r.body.emplace_back("\r\n--" + boundary + "--\r\n");
  return r;
}

}  // namespace

RangeAnswer evaluateRange(std::string_view field, std::int64_t size) {
  RangeAnswer whole;
  std::size_t eq = field.find('=');
  if (eq == std::string_view::npos || !equalsNoCase(field.substr(0, eq), "bytes")) return whole;
  std::string_view set = field.substr(eq + 1);
  std::vector<ByteRange> chosen;
  bool anyElement = false;
  bool satisfiable = false;
  std::int64_t total = 0;
  while (true) {
    std::size_t comma = set.find(',');
    std::string_view rangeText = trimOws(set.substr(0, comma));
    // Empty list elements are allowed and skipped.
    if (!rangeText.empty()) {
      anyElement = true;
      std::size_t dash = rangeText.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view a = rangeText.substr(0, dash), b = rangeText.substr(dash + 1);
      if (a.empty()) {
        std::int64_t suffix = digits(b);
        if (suffix == kNoNumber) return whole;
        if (suffix > 0) {
          satisfiable = true;
          if (size > 0) chosen.push_back({size - std::min(suffix, size), size - 1});
        }
      } else {
        std::int64_t first = digits(a);
        std::int64_t last = b.empty() ? kHuge : digits(b);
        if (first == kNoNumber || last == kNoNumber || last < first) return whole;
        if (first < size) {
          satisfiable = true;
          chosen.push_back({first, std::min(last, size - 1)});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (!anyElement) return whole;
  if (!satisfiable) return {RangeAnswer::Unsatisfiable, {}};
  // Only an empty resource gets here with nothing chosen: a suffix of it is
  // all of it, which the whole answer gives.
  if (chosen.empty()) return whole;
  for (const ByteRange& r : chosen) total += r.last - r.first + 1;
  // Overlapping or repeated ranges could ask for many times the resource;
  // such a request gets the resource once, as a plain answer.
  if (total > size) return whole;
  return {RangeAnswer::Parts, std::move(chosen)};
}

Reply serveStatic(const Conditions& request, std::int64_t size, std::string_view mediaType) {
  // Without an entity tag only "*" can match, and it does, since the
  // resource exists; without a modification date the date conditions
  // (If-Unmodified-Since, If-Modified-Since) are skipped.
  if (auto im = present(request.ifMatch); im && *im != "*") {
    Reply r;
    r.status = 412;
    return r;
  }
  if (auto inm = present(request.ifNoneMatch); inm && *inm == "*") {
    Reply r;
    r.status = 304;
    r.withLength = false;
    return r;
  }
  auto range = present(request.range);
  // If-Range needs a validator to compare with; there is none, so it is
  // false and the whole content is sent.
  if (!range || present(request.ifRange)) return wholeContent(size, mediaType);
  RangeAnswer answer = evaluateRange(*range, size);
  switch (answer.kind) {
    case RangeAnswer::Whole: return wholeContent(size, mediaType);
    case RangeAnswer::Unsatisfiable: {
      Reply r = textReply(416, kRangeNotSatisfiable);
      r.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return r;
    }
    case RangeAnswer::Parts: break;
  }
  return partialContent(answer.ranges, size, mediaType);
}

}  // namespace lumivane::origin
