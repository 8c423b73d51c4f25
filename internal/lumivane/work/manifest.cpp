#include "lumivane/work/manifest.hpp"

#include <algorithm>
#include <string>

#include "platform/utf8.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane {
namespace {

constexpr std::int64_t kManifestSchema = 1;

// The lexical normal form of a slash-separated path: runs of slashes
// collapsed, "." segments dropped, ".." removing the segment before it (or
// dropped right after a leading slash), no trailing slash, "." when empty.
std::string lexicalNormalForm(std::string_view name) {
  const bool rooted = !name.empty() && name.front() == '/';
  std::vector<std::string_view> kept;
  // Number of leading ".." segments a relative path keeps: nothing before
  // them can absorb them.
  std::size_t leadingUp = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t end = name.find('/', i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(i, end - i);
    i = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (kept.size() > leadingUp) {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(segment);
        ++leadingUp;
      }
      continue;
    }
    kept.push_back(segment);
  }
  if (kept.empty()) return rooted ? std::string("/") : std::string(".");
  std::string out;
  for (std::string_view segment : kept) {
    if (rooted || !out.empty()) out += '/';
    out += segment;
  }
  return out;
}

}  // namespace

bool validPath(std::string_view name) {
  if (name.empty() || name == "." || name.size() > MaxPathBytes) return false;
  if (!platform::utf8::valid(name)) return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (lexicalNormalForm(name) != name) return false;
  if (name.front() == '/') return false;
  if (name == ".." || name.starts_with("../")) return false;
  return true;
}

// A listed file's hash is written like every other digest in a work order.
bool validHash(std::string_view text) { return releaseqa::validDigest(text); }

Result<void> validateManifest(std::int64_t schema, const std::vector<File>& files) {
  if (schema != kManifestSchema || files.empty() || files.size() > MaxFrontendFiles) {
    return platform::fail(ErrInvalid);
  }
  std::string_view previous;
  std::int64_t total = 0;
  for (const File& f : files) {
    // string_view compares bytes as unsigned char, and a text sorts before
    // any longer text it begins, which is exactly the order required here.
    if (!validPath(f.path) || !(std::string_view(f.path) > previous)) return platform::fail(ErrInvalid);
    if (f.bytes < 0 || f.bytes > MaxFrontendFileBytes || !validHash(f.sha256)) return platform::fail(ErrInvalid);
    total += f.bytes;  // at most 20,000 * 512 MiB: no overflow
    previous = f.path;
  }
  if (total > MaxFrontendBytes) return platform::fail(ErrInvalid);
  return {};
}

}  // namespace lumivane
