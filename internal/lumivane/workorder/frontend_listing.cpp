/*
 * Builds the manifest of a front-end directory by walking it depth first and hashing the regular
 * files it finds. listFrontend opens the directory confined, lets a Walker descend from the empty
 * prefix, then has it sort and hand over the listing, which is validated before it is returned.
 * Inside the Walker, walk reads one directory and visit decides per name: skip, descend, warn,
 * refuse, or pass an open descriptor to add. The growing listing and the byte total are shared
 * across the whole walk, so the limits hold for the tree and not per directory.
 */
#include "lumivane/workorder/frontend_listing.hpp"

#include <fnmatch.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lumivane/work/manifest.hpp"
#include "platform/confined_dir.hpp"
#include "platform/directory.hpp"
#include "platform/fd.hpp"
#include "platform/hash.hpp"

namespace lumivane::workorder {
namespace {

using platform::UniqueFd;

constexpr std::string_view kDirectorySubject = "front-end directory ";
constexpr std::string_view kOutsideLink = "symbolic link leads outside the directory";
constexpr std::string_view kAbsoluteLink =
    "absolute symbolic link (only relative links that stay inside the directory are served)";
constexpr std::string_view kBrokenLink = "broken symbolic link";
constexpr std::string_view kDirectoryLink = "symbolic link to a directory (list the directory itself instead)";
const std::string kBadPath = "name not accepted in a manifest (a backslash, invalid UTF-8, or longer than " +
                             std::to_string(MaxPathBytes) + " bytes)";
const std::string kTooLarge = "file larger than " + std::to_string(MaxFrontendFileBytes) + " bytes";
const std::string kTooMany = "more than " + std::to_string(MaxFrontendFiles) + " files";
const std::string kTooMuch = "files total more than " + std::to_string(MaxFrontendBytes) + " bytes";
constexpr std::string_view kEmpty = "no regular files";
constexpr std::string_view kChanged = "file changed while it was read";
constexpr std::string_view kNotDirectory = "not a directory";
constexpr std::string_view kSpecial = "not a regular file, left out of the manifest";

// One mebibyte per read.
constexpr std::size_t kReadChunk = 1 << 20;

Error refusal(std::string_view subject, std::string_view reason) {
  return Error(std::string(subject) + ": " + std::string(reason));
}

// A name as it stands in its directory, without the path before it, and the mode of the name
// itself: a link shows up as a link.
struct Entry {
  std::string name;
  mode_t mode = 0;
};

// Good for one listing: call walk(""), then finish() on the moved walker, which gives the listing
// away. The exclude list is held by reference and has to outlive the walker.
class Walker {
 public:
  Walker(std::string dir, platform::ConfinedDir root, const std::vector<std::string>& exclude)
      : dir_(std::move(dir)), root_(std::move(root)), exclude_(exclude) {}

  // `prefix` is empty for the root and otherwise ends in "/", so joining is plain concatenation:
  // "img/" and "a.png" give "img/a.png". walk and visit call each other to go down the tree.
  Result<void> walk(const std::string& prefix) {
    LV_ASSIGN_OR_RETURN(const auto entries, readDirectory(prefix));
    for (const Entry& e : entries) LV_TRY(visit(prefix + e.name, e.mode));
    return {};
  }

  Result<Listing> finish() && {
    // Reached also when files exist but were excluded or were special ones, not just for an empty
    // directory.
    if (listing_.manifest.files.empty()) return platform::fail(refusal(std::string(kDirectorySubject) + dir_, kEmpty));
    // Sorting waits for the full paths, because sorting names directory by directory gives another
    // order: "a" comes before "a-b", yet "a-b/x" comes before "a/x", since "-" is a lower byte
    // than "/".
    std::sort(listing_.manifest.files.begin(), listing_.manifest.files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    listing_.manifest.schema = 1;
    return std::move(listing_);
  }

 private:
  std::string shown(const std::string& rel) const { return dir_ + "/" + rel; }

  // The names in one directory with their own types (links not followed).
  // The directory is closed before its entries are visited, so a deep tree
  // holds one descriptor at a time.
  Result<std::vector<Entry>> readDirectory(const std::string& prefix) {
    const std::string subject = prefix.empty() ? std::string(kDirectorySubject) + dir_ : shown(prefix);
    // The trailing "/" is cut off for the open, so "img/" opens "img"; the root itself is opened
    // as ".".
    auto fd = root_.openReadOnly(prefix.empty() ? std::string(".") : prefix.substr(0, prefix.size() - 1));
    if (!fd) return platform::fail(refusal(subject, fd.error().text()));
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return platform::fail(refusal(subject, platform::systemError(errno).text()));
    // Looks at what was really opened, which may have been replaced since its parent directory was
    // read.
    if (!S_ISDIR(st.st_mode)) return platform::fail(refusal(subject, kNotDirectory));
    auto d = platform::Directory::adopt(*fd);
    if (!d) return platform::fail(refusal(subject, d.error().text()));
    std::vector<Entry> entries;
    for (;;) {
      auto de = d->next();
      if (!de) return platform::fail(refusal(subject, de.error().text()));
      // A null entry is the end of the directory; a read error came back as a failure just above.
      if (*de == nullptr) break;
      std::string_view name((*de)->d_name);
      if (name == "." || name == "..") continue;
      struct stat est {};
      // Not following links keeps a link to a directory from looking like a directory. visit would
      // otherwise walk into it, and a link to a parent could then send the walk round in circles.
      if (::fstatat(d->fd(), (*de)->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
        return platform::fail(refusal(shown(prefix + std::string(name)), platform::systemError(errno).text()));
      }
      entries.push_back({std::string(name), est.st_mode});
    }
    return entries;
  }

  Result<void> visit(const std::string& rel, mode_t mode) {
    // Left out before any other rule, so that an excluded link or odd name
    // never refuses the listing.
    if (excludedBy(rel, exclude_)) return {};
    // An excluded directory has returned already, so nothing beneath it is read or matched.
    if (S_ISDIR(mode)) return walk(rel + "/");
    if (!S_ISREG(mode) && !S_ISLNK(mode)) {
      listing_.warnings.push_back(shown(rel) + ": " + std::string(kSpecial));
      return {};
    }
    if (!validPath(rel)) return platform::fail(refusal(shown(rel), kBadPath));
    auto fd = root_.openReadOnly(rel);
    // `mode` is still the type of the name itself, so it tells a refused link, which deserves a
    // precise reason, from an ordinary open error.
    if (!fd) return platform::fail(S_ISLNK(mode) ? linkRefusal(rel) : refusal(shown(rel), fd.error().text()));
    struct stat st {};
    // The second look is at the opened file: for a link this is the target, whose type `mode` does
    // not give. A link to a directory is caught here, and a link to a device is left out with a
    // warning.
    if (::fstat(fd->get(), &st) != 0) return platform::fail(refusal(shown(rel), platform::systemError(errno).text()));
    if (S_ISDIR(st.st_mode)) return platform::fail(refusal(shown(rel), kDirectoryLink));
    if (!S_ISREG(st.st_mode)) {
      listing_.warnings.push_back(shown(rel) + ": " + std::string(kSpecial));
      return {};
    }
    return add(rel, *fd, st.st_size);
  }

  // Why the confined open refused a link that a plain open may follow.
  Error linkRefusal(const std::string& rel) const {
    const std::string full = shown(rel);
    std::string target(4096, '\0');
    // readlink adds no terminator, so the result is judged by its length and first byte alone.
    ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n > 0 && target[0] == '/') return refusal(full, kAbsoluteLink);
    // If a plain open works, the link does resolve, and confinement was the reason for the
    // refusal. O_NONBLOCK keeps a link to a pipe from hanging the open while it waits for a
    // writer.
    UniqueFd plain(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (plain) return refusal(full, kOutsideLink);
    // ELOOP covers links that point at one another and so never reach a file.
    if (errno == ENOENT || errno == ELOOP) return refusal(full, kBrokenLink);
    return refusal(full, platform::systemError(errno).text());
  }

  Result<void> add(const std::string& rel, const UniqueFd& fd, off_t statSize) {
    // Tested before hashing, so a surplus file is not read first. The file that brings the count
    // exactly to the limit is still accepted.
    if (listing_.manifest.files.size() >= MaxFrontendFiles) {
      return platform::fail(refusal(std::string(kDirectorySubject) + dir_, kTooMany));
    }
    // One byte past the limit tells an oversized file from one of exactly the limit.
    auto digest = platform::sha256OfDescriptor(
        fd.get(), {.buffer = std::span<char>(buf_.get(), kReadChunk), .limit = MaxFrontendFileBytes + 1});
    if (!digest) return platform::fail(refusal(shown(rel), digest.error().text()));
    // Has to come before the size comparison: reading stops one byte past the limit, so a much
    // larger file also differs from `statSize` and would be reported as changed.
    if (digest->bytes > MaxFrontendFileBytes) return platform::fail(refusal(shown(rel), kTooLarge));
    // A file that had 500 bytes at fstat but gave 520 to the hash was being written; its digest
    // would describe no settled content.
    if (digest->bytes != statSize) return platform::fail(refusal(shown(rel), kChanged));
    total_ += digest->bytes;
    if (total_ > MaxFrontendBytes) return platform::fail(refusal(std::string(kDirectorySubject) + dir_, kTooMuch));
    listing_.manifest.files.push_back({rel, digest->bytes, std::move(digest->sha256)});
    return {};
  }

  // Used in messages, and by linkRefusal as a real path to open.
  std::string dir_;
  platform::ConfinedDir root_;
  const std::vector<std::string>& exclude_;
  Listing listing_;
  std::int64_t total_ = 0;
  // One read buffer for every file: a front-end can list thousands of small ones.
  std::unique_ptr<char[]> buf_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
};

}  // namespace

bool excludedBy(std::string_view rel, const std::vector<std::string>& exclude) {
  const std::string path(rel);
  for (std::string_view pattern : exclude) {
    // Listed paths start at the root without "./", so a pattern that kept it could not match them.
    if (pattern.starts_with("./")) pattern.remove_prefix(2);
    // fnmatch needs terminated strings, hence the copies. With flags 0 a "*" crosses "/": "*.map"
    // matches "js/app.js.map", while "tests" does not match "lib/tests".
    if (::fnmatch(std::string(pattern).c_str(), path.c_str(), 0) == 0) return true;
  }
  return false;
}

Result<Listing> listFrontend(const std::string& dir, const std::vector<std::string>& exclude) {
  auto root = platform::ConfinedDir::open(dir);
  if (!root) return platform::fail(refusal(std::string(kDirectorySubject) + dir, root.error().text()));
  // Trailing slashes go, so "dist/" is shown as "dist/index.html" without a doubled slash; a lone
  // "/" is kept.
  std::string shownDir = dir;
  while (shownDir.size() > 1 && shownDir.back() == '/') shownDir.pop_back();
  Walker walker(shownDir, std::move(*root), exclude);
  LV_TRY(walker.walk(""));
  auto listing = std::move(walker).finish();
  if (!listing) return listing;
  // The worker applies these rules again; a listing it would refuse is a
  // fault here, not something to hand on.
  LV_TRY(validateManifest(listing->manifest.schema, listing->manifest.files));
  return listing;
}

}  // namespace lumivane::workorder
