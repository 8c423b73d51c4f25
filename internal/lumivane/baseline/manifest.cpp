/*
 * Decodes, checks and writes the baseline manifest, and derives from a key the folder that holds
 * its frames. Decoding refuses the whole manifest over a single bad entry, so the lookups can
 * count on unique keys and readable frame names. Approving and comparing both find their entry
 * with findEntry and their images with folderOf, so the two must go on agreeing on the same key.
 */
#include "lumivane/baseline/manifest.hpp"

#include <algorithm>
#include <set>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/image/png.hpp"
#include "platform/file_name.hpp"
#include "platform/hash.hpp"
#include "platform/json_strict.hpp"

namespace lumivane::baseline {

const Error ErrBaseline{"baseline: invalid manifest or image"};

namespace {

// Readable part of a folder name; the digest after it keeps names apart.
constexpr std::size_t kMaxReadableFolderBytes = 96;
constexpr std::size_t kFolderDigestDigits = 12;

// Upper-case digits are refused: hashes are compared as text, so each must have one spelling.
bool isDigest(std::string_view s) {
  return s.size() == 64 &&
         std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool validMask(const Mask& m) {
  // Subtracting from the edge avoids the sum x + width, which could overflow on a hostile number.
  // A mask 10 wide may start at kMaxEdge - 10 at the latest.
  return m.x >= 0 && m.y >= 0 && m.width > 0 && m.height > 0 && m.x <= image::kMaxEdge - m.width &&
         m.y <= image::kMaxEdge - m.height;
}

bool validEntry(const Entry& e) {
  std::set<std::string_view> names;
  std::set<std::int64_t> positions;
  for (const auto& f : e.frames) {
    // Names and positions must each be unique: 003-ready.png and 003-final.png clash on position
    // 3, as would 0003-final.png.
    const auto parsed = parseFrameName(f.name);
    if (!parsed || !isDigest(f.sha256) || !names.insert(f.name).second || !positions.insert(parsed->position).second) {
      return false;
    }
  }
  return std::ranges::all_of(e.masks, validMask);
}

// Sorts by number, so 999 comes before 1000, which text order would reverse. A name that does not
// parse counts as position 0.
std::int64_t positionOf(const Frame& f) { return parseFrameName(f.name).value_or(FrameName{}).position; }

void appendSafe(std::string& out, std::string_view part) {
  std::string safe = platform::fileNameSafe(part);
  // A folder name never starts with a dot (hidden, or "." and "..").
  if (out.empty() && safe.starts_with('.')) safe.front() = '_';
  if (!out.empty()) out += '-';
  out += safe;
}

}  // namespace

Result<Manifest> decodeManifest(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxManifestBytes || json::checkStructure(raw) != json::StructureFault::None) {
    return platform::fail(ErrBaseline);
  }
  Manifest m;
  m.baseline = 0;  // a manifest that leaves the version out is refused
  if (!json::readRecord(raw, m, json::Unknown::Refuse) || m.baseline != 1) return platform::fail(ErrBaseline);
  std::set<Key> keys;
  for (const auto& e : m.entries) {
    // Refusing a repeated key means the first match in findEntry is the only one.
    if (!validEntry(e) || !keys.insert(e.key).second) return platform::fail(ErrBaseline);
  }
  return m;
}

// Takes its own copy to sort, so the same entries give the same order in the file whatever order
// they were approved in.
std::string writeManifest(Manifest manifest) {
  std::ranges::sort(manifest.entries, {}, &Entry::key);
  for (auto& e : manifest.entries) std::ranges::sort(e.frames, {}, positionOf);
  std::string out = json::writeRecord(manifest, json::AbsentList::Null);
  out.push_back('\n');
  return out;
}

const Entry* findEntry(const Manifest& manifest, const Key& key) {
  const auto it = std::ranges::find(manifest.entries, key, &Entry::key);
  return it == manifest.entries.end() ? nullptr : &*it;
}

Entry* findEntry(Manifest& manifest, const Key& key) {
  // The cast only takes back the const that as_const added; the caller's manifest is mutable.
  return const_cast<Entry*>(findEntry(std::as_const(manifest), key));
}

std::string folderOf(const Key& key) {
  std::string readable;
  for (std::string_view part : {std::string_view(key.gameId), std::string_view(key.mode), std::string_view(key.variant),
                                std::string_view(key.bookId), std::string_view(key.profile.name)}) {
    // Empty parts leave no gap, so two keys can read alike, for example when one has as mode what
    // the other has as variant. The digest below still differs.
    if (!part.empty()) appendSafe(readable, part);
  }
  appendSafe(readable, std::to_string(key.profile.width) + "x" + std::to_string(key.profile.height));
  if (key.profile.reducedMotion) appendSafe(readable, "reduced");
  // The cut can drop the size or "reduced" from a long name. With the dash and 12 digits a folder
  // name has at most 109 bytes.
  readable.resize(std::min(readable.size(), kMaxReadableFolderBytes));
  // The digest covers the whole key as JSON, so a change to how a key is written renames its
  // folder, and images approved under the old name are no longer found.
  const std::string digest = platform::sha256Hex(json::writeRecord(key, json::AbsentList::Null));
  return readable + "-" + digest.substr(0, kFolderDigestDigits);
}

}  // namespace lumivane::baseline
