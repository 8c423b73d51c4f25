#pragma once
// The manifest of a baseline directory (baseline.json): per key the approved
// frames with their digests and the areas left out of comparing them. It is
// written canonically (entries in key order, members in field order) so a
// release branch can commit it and review its diffs.
//
// A key names what stays the same from one build of a game to the next, never
// a digest that changes with every build.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lumivane/image/rgba.hpp"
#include "platform/error.hpp"
#include "platform/json_record.hpp"

namespace lumivane::baseline {

namespace json = platform::json;
using platform::Error;
using platform::Result;

inline constexpr const char* kManifestFile = "baseline.json";
// Hundreds of entries of a few dozen frames each fit many times over.
inline constexpr std::size_t kMaxManifestBytes = 16 << 20;

extern const Error ErrBaseline;  // "baseline: invalid manifest or image"

struct Profile {
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool reducedMotion = false;
  friend auto operator<=>(const Profile&, const Profile&) = default;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &Profile::name), json::field("width", &Profile::width),
                      json::field("height", &Profile::height), json::field("reducedMotion", &Profile::reducedMotion)};
  }
};

struct Key {
  std::string gameId;
  std::string mode;
  std::string variant;
  std::string bookId;
  Profile profile;
  friend auto operator<=>(const Key&, const Key&) = default;
  static constexpr auto fields() {
    return std::tuple{json::field("gameId", &Key::gameId), json::field("mode", &Key::mode),
                      json::field("variant", &Key::variant), json::field("bookId", &Key::bookId),
                      json::field("profile", &Key::profile)};
  }
};

// A rectangle left out of every comparison of the entry's frames.
struct Mask {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("x", &Mask::x), json::field("y", &Mask::y), json::field("width", &Mask::width),
                      json::field("height", &Mask::height)};
  }
  image::Rect rect() const { return {x, y, width, height}; }
};

struct Frame {
  std::string name;    // as the run names it, e.g. 001-event-0-reveal.png
  std::string sha256;  // of the approved PNG file's bytes
  static constexpr auto fields() {
    return std::tuple{json::field("name", &Frame::name), json::field("sha256", &Frame::sha256)};
  }
};

struct Entry {
  Key key;
  std::vector<Frame> frames;  // in position order
  std::vector<Mask> masks;
  // The browser's product string of the run its frames were approved from
  // (the result's runtime); empty in entries approved before it was kept.
  // Another build rasterises text and edges its own way, so a comparison
  // says when it differs.
  std::string runtime;
  static constexpr auto fields() {
    return std::tuple{json::field("key", &Entry::key), json::field("frames", &Entry::frames),
                      json::field("masks", &Entry::masks), json::field("runtime", &Entry::runtime)};
  }
};

struct Manifest {
  std::int64_t baseline = 1;
  std::vector<Entry> entries;
  static constexpr auto fields() {
    return std::tuple{json::field("baseline", &Manifest::baseline), json::field("entries", &Manifest::entries)};
  }
};

// Strict reading: no unknown or repeated members, version 1, every frame
// name one a run gives, digests as 64 lowercase hexadecimal digits, masks of
// positive size inside the largest image, no key, frame name or position twice.
// ErrBaseline on any failure.
Result<Manifest> decodeManifest(std::string_view raw);

// Canonical form: entries sorted by key, frames by position, one line.
std::string writeManifest(Manifest manifest);

// The entry for `key`, or nullptr.
const Entry* findEntry(const Manifest& manifest, const Key& key);
Entry* findEntry(Manifest& manifest, const Key& key);

// The folder (relative to the baseline directory) that holds the key's
// images: readable parts of the key made safe for a file name, and a short
// digest of the whole key so that two keys never share a folder.
std::string folderOf(const Key& key);

}  // namespace lumivane::baseline
