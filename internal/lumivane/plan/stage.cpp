/*
 * Lays out a stage, a folder holding the front end's files and numbered work orders with an index
 * of their names and digests, and finds order names again from such a folder. StageDir::open
 * checks or creates the folder and holds it by descriptor; write then fills it relative to that
 * descriptor, the front end through FrontendStager first and the orders after. Since folders and
 * files are only ever created new there, a second write to the same stage is refused.
 * stagedOrderNames goes the other way, from work file paths through the index to names.
 */
#include "lumivane/plan/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/confined_dir.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/io.hpp"

namespace lumivane::plan {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// The orders folder, index and work file names are also what stagedPathOf and readStageIndex look
// for, so after a change, stages written earlier would no longer give their order names.
constexpr const char* kOrdersFolder = "orders";
constexpr const char* kFrontendFolder = "frontend";
constexpr const char* kIndexFile = "index.json";
constexpr const char* kWorkFile = "work.json";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// Size of the buffer FrontendStager hashes staged files with: 1 << 20 bytes, or 1 MiB.
constexpr std::size_t kCopyChunk = 1 << 20;
// An index entry is about 150 bytes; this allows a stage of a few hundred
// thousand orders.
constexpr std::size_t kStageIndexCap = std::size_t{64} << 20;

constexpr std::string_view kNotEmpty = "already holds files; stage into an empty or new folder";
constexpr std::string_view kLink = "a symbolic link; stage into a folder of its own";
constexpr std::string_view kNotFolder = "not a directory";
constexpr std::string_view kOverlaps = "overlaps ";
constexpr std::string_view kChanged = "changed since the plan listed it";
constexpr std::string_view kNotRegular = "not a regular file";

Error refusal(const std::string& subject, std::string_view why) { return Error(subject + ": " + std::string(why)); }

// The error number comes in by value, so building the strings cannot change errno before it is
// read.
Error systemRefusal(const std::string& subject, int errnum) {
  return refusal(subject, platform::systemError(errnum).text());
}

// "dir/" would make lstat and O_NOFOLLOW look through a link named dir.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "out//" becomes "out"; a lone "/" stays, as the loop stops at one character.
  return path;
}

// Reading entries moves a directory's offset, and a dup would share it, so "." is opened afresh
// and the caller's descriptor stays where it was.
Result<bool> emptyFolder(int fd, const std::string& subject) {
  UniqueFd again(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!again) return platform::fail(systemRefusal(subject, errno));
  auto dir = platform::Directory::adopt(again);
  if (!dir) return platform::fail(refusal(subject, dir.error().text()));
  for (;;) {
    auto entry = dir->next();
    if (!entry) return platform::fail(refusal(subject, entry.error().text()));
    if (*entry == nullptr) return true;
    const std::string_view name((*entry)->d_name);
    // One other name settles it, a dot file included, so a full folder is not read to its end.
    if (name != "." && name != "..") return false;
  }
}

// The umask would make a folder or file private to the stager; the pods'
// user is another one.
Result<void> makeFolder(int at, const std::string& rel, const std::string& shown) {
  // mkdirat fails on a name that exists, so a folder made by someone else is not taken over. Under
  // umask 077 the new folder would be 0700; fchmodat brings it back to 0755.
  if (::mkdirat(at, rel.c_str(), kFolderMode) != 0 || ::fchmodat(at, rel.c_str(), kFolderMode, 0) != 0) {
    return platform::fail(systemRefusal(shown, errno));
  }
  return {};
}

// A new file only: an existing name, a link among them, is never written through.
Result<UniqueFd> createFile(int at, const std::string& rel, const std::string& shown) {
  UniqueFd fd(::openat(at, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  // Under umask 027 the file is created as 0640, and fchmod restores 0644 on the open file itself.
  if (!fd || ::fchmod(fd.get(), kFileMode) != 0) return platform::fail(systemRefusal(shown, errno));
  return fd;
}

Result<void> writeNew(int at, const std::string& rel, const std::string& shown, std::string_view bytes) {
  LV_ASSIGN_OR_RETURN(auto fd, createFile(at, rel, shown));
  if (const int e = platform::writeAll(fd.get(), bytes); e != 0) return platform::fail(systemRefusal(shown, e));
  // Some file systems report a failed write only on close, so the result is checked. release()
  // gives up the descriptor first, so that it is not closed a second time.
  if (::close(fd.release()) != 0) return platform::fail(systemRefusal(shown, errno));
  return {};
}

// At most `limit` bytes: a source that keeps growing is caught by the digest
// check after the copy, not copied without end.
Result<void> copyInto(int from, int to, std::int64_t limit, const std::string& shown) {
  // A source that ends early is no error here; the size check on the staged file finds it.
  if (platform::copyAtMost(from, to, limit) < 0) return platform::fail(systemRefusal(shown, errno));
  return {};
}

// Stages the front end's files under frontend/, creating their folders on the way.
class FrontendStager {
 public:
  // `stage` is borrowed: the descriptor's owner must keep it open as long as this object is used.
  FrontendStager(int stage, std::string shown, platform::ConfinedDir source)
      : stage_(stage), shown_(std::move(shown)), source_(std::move(source)) {}

  // Links the file into the stage if it can and copies it otherwise; either way the result is then
  // hashed under its staged name.
  Result<void> stage(const File& file, Staged& out) {
    const std::string rel = std::string(kFrontendFolder) + "/" + file.path;
    const std::string shown = shown_ + "/" + rel;
    LV_TRY(makeParents(rel));
    auto from = source_.openReadOnly(file.path);
    if (!from) return platform::fail(refusal(shown, from.error().text()));
    struct stat st {};
    // Asked of the open descriptor, so the checks, the link and the copy concern one file even if
    // its name is given to another meanwhile.
    if (::fstat(from->get(), &st) != 0) return platform::fail(systemRefusal(shown, errno));
    if (!S_ISREG(st.st_mode)) return platform::fail(refusal(shown, kNotRegular));
    // A link shares the source's mode bits, so a file others cannot read would stay unreadable in
    // the stage, and changing its mode there would change the source too. A copy gets kFileMode
    // instead.
    if ((st.st_mode & S_IROTH) != 0 && platform::linkOpenedFile(from->get(), stage_, rel)) {
      ++out.linked;
    } else {
      // Another file system, a file of another owner, or one the pods could not read.
      LV_ASSIGN_OR_RETURN(auto to, createFile(stage_, rel, shown));
      // The one byte more shows growth: if 1000 bytes are listed and the file now has 5000, 1001
      // are copied and the size differs. With a limit of 1000, the unchanged beginning would pass
      // as the whole file.
      LV_TRY(copyInto(from->get(), to.get(), file.bytes + 1, shown));
      ++out.copied;
    }
    return checkStaged(rel, shown, file);
  }

 private:
  Result<void> makeParents(const std::string& rel) {
    // The search starts behind "frontend/", whose folder write has already made. For
    // frontend/a/b/c.js it finds the slashes at 10 and 12 and so makes frontend/a, then
    // frontend/a/b, parents first as mkdirat needs.
    for (std::size_t slash = rel.find('/', std::string_view(kFrontendFolder).size() + 1); slash != std::string::npos;
         slash = rel.find('/', slash + 1)) {
      const std::string folder = rel.substr(0, slash);
      // Remembered because makeFolder refuses an existing folder: without the set, the second file
      // in a folder would fail.
      if (made_.insert(folder).second) LV_TRY(makeFolder(stage_, folder, shown_ + "/" + folder));
    }
    return {};
  }

  // What a pod will serve is what the orders' manifest names, or nothing is staged.
  Result<void> checkStaged(const std::string& rel, const std::string& shown, const File& file) {
    // Opened again by its staged name, so linked and copied files go through the same check.
    UniqueFd staged(::openat(stage_, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!staged) return platform::fail(systemRefusal(shown, errno));
    auto digest = platform::sha256OfDescriptor(
        staged.get(), {.buffer = std::span<char>(buf_.get(), kCopyChunk), .limit = file.bytes + 1});
    if (!digest) return platform::fail(refusal(shown, digest.error().text()));
    if (digest->bytes != file.bytes || digest->sha256 != file.sha256) return platform::fail(refusal(shown, kChanged));
    return {};
  }

  int stage_;
  std::string shown_;
  platform::ConfinedDir source_;
  std::set<std::string> made_;
  // Shared by all files. Its size must match the span in checkStaged, so change both together.
  std::unique_ptr<char[]> buf_ = std::make_unique_for_overwrite<char[]>(kCopyChunk);
};

}  // namespace

namespace {

// A path as the stage lays it out: the stage's folder and the order's index.
struct StagedPath {
  std::string stage;
  std::int64_t index = 0;
};

// Reads the path from its end: out/./orders/12/work.json gives stage "out" and index 12. It works
// on the text alone, so links are not resolved and the file need not exist.
std::optional<StagedPath> stagedPathOf(const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  if (p.filename() != kWorkFile) return std::nullopt;
  const fs::path indexFolder = p.parent_path();
  const fs::path orders = indexFolder.parent_path();
  if (orders.filename() != kOrdersFolder) return std::nullopt;
  const std::string digits = indexFolder.filename().string();
  std::int64_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // from_chars stops at the first character that does not fit, so "12x" gives 12 but ends early,
  // and a number too large for 64 bits sets ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || index < 0) return std::nullopt;
  if (std::to_string(index) != digits) return std::nullopt;  // "007" is not a folder the stage writes
  const fs::path stage = orders.parent_path();
  // orders/3/work.json has no folder before orders; left empty, the stage would make
  // readStageIndex look for /index.json at the root.
  return StagedPath{stage.empty() ? std::string(".") : stage.string(), index};
}

// index.json of `stage` as a map from index to entry; empty when there is
// none or it does not read as one.
std::map<std::int64_t, StagedOrder> readStageIndex(const std::string& stage) {
  std::map<std::int64_t, StagedOrder> byIndex;
  auto text = platform::readFileCapped(stage + "/" + kIndexFile, kStageIndexCap);
  if (!text) return byIndex;
  StageIndex index;
  if (!json::readRecord(*text, index, json::Unknown::Refuse)) return byIndex;
  // emplace leaves an existing entry alone, so the first one counts if an index is repeated.
  for (auto& order : index.orders) byIndex.emplace(order.index, std::move(order));
  return byIndex;
}

}  // namespace

// Gives one name per path, in the same order. It is empty when the path is not laid out like a
// stage's, the index has no such entry, or the file cannot be read or differs from its digest.
std::vector<std::string> stagedOrderNames(const std::vector<std::string>& workPaths) {
  // Each stage's index is read once and kept, an empty one too, however many of its orders are
  // asked for.
  std::map<std::string, std::map<std::int64_t, StagedOrder>> indexes;
  std::vector<std::string> names;
  for (const auto& path : workPaths) {
    std::string name;
    if (const auto staged = stagedPathOf(path)) {
      auto it = indexes.find(staged->stage);
      if (it == indexes.end()) it = indexes.emplace(staged->stage, readStageIndex(staged->stage)).first;
      const auto entry = it->second.find(staged->index);
      if (entry != it->second.end()) {
        auto bytes = platform::readFileCapped(path, WorkReadCap);
        // The digest ties the name to the content, so a work file replaced after staging does not
        // go under the old order's name.
        if (bytes && Digest(*bytes) == entry->second.workSha256) name = entry->second.name;
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::string encodeStageIndex(const StageIndex& index) {
  std::string out = json::writeRecord(index, json::AbsentList::Null);
  out.push_back('\n');
  return out;
}

Result<StageDir> StageDir::open(const std::string& given, const std::vector<std::string>& apart) {
  const std::string dir = withoutTrailingSlashes(given);
  const std::string subject = "stage " + given;
  // Checked before anything is created, so an overlap leaves no new folder behind.
  for (const auto& other : apart) {
    if (platform::pathsOverlap(dir, other)) return platform::fail(refusal(subject, std::string(kOverlaps) + other));
  }
  struct stat st {};
  // lstat looks at the link itself, which lets a link be refused with its own message; O_NOFOLLOW
  // below still refuses one put there after this check.
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return platform::fail(refusal(subject, kLink));
    if (!S_ISDIR(st.st_mode)) return platform::fail(refusal(subject, kNotFolder));
  } else if (errno == ENOENT) {
    std::error_code ec;
    const fs::path parent = fs::path(dir).parent_path();
    // A bare name such as "out" has no parent to make. Missing parents get the usual mode under
    // the umask; only the stage folder itself is set to kFolderMode.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return platform::fail(refusal(subject, ec.message()));
    if (::mkdir(dir.c_str(), kFolderMode) != 0 || ::chmod(dir.c_str(), kFolderMode) != 0) {
      return platform::fail(systemRefusal(subject, errno));
    }
  } else {
    return platform::fail(systemRefusal(subject, errno));
  }
  // From here on the folder is known by its descriptor, so renaming it or replacing its path does
  // not send later writes elsewhere.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return platform::fail(systemRefusal(subject, errno));
  LV_ASSIGN_OR_RETURN(const bool empty, emptyFolder(fd.get(), subject));
  if (!empty) return platform::fail(refusal(subject, kNotEmpty));
  return StageDir(dir, std::move(fd));
}

Result<Staged> StageDir::write(const std::string& frontendDir, const Manifest& manifest,
                               const std::vector<OrderToStage>& orders) const {
  Staged out;
  LV_TRY(makeFolder(fd_.get(), kFrontendFolder, path_ + "/" + kFrontendFolder));
  auto source = platform::ConfinedDir::open(frontendDir);
  if (!source) return platform::fail(refusal("front end " + frontendDir, source.error().text()));
  FrontendStager frontend(fd_.get(), path_, std::move(*source));
  for (const File& f : manifest.files) LV_TRY(frontend.stage(f, out));

  LV_TRY(makeFolder(fd_.get(), kOrdersFolder, path_ + "/" + kOrdersFolder));
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const std::string folder = std::string(kOrdersFolder) + "/" + std::to_string(i);
    const std::string rel = folder + "/" + kWorkFile;
    // Read under the same cap stagedOrderNames uses, so an order small enough to stage can also be
    // read back.
    auto bytes = platform::readFileCapped(orders[i].path, WorkReadCap);
    if (!bytes) return platform::fail(refusal(orders[i].path, bytes.error().text()));
    LV_TRY(makeFolder(fd_.get(), folder, path_ + "/" + folder));
    LV_TRY(writeNew(fd_.get(), rel, path_ + "/" + rel, *bytes));
    // The digest is taken from the bytes just written, not from a second read of the source, so
    // index and file agree even if the source changes. The position i is both the folder's name
    // and the entry's index.
    out.index.orders.push_back({static_cast<std::int64_t>(i), orders[i].name, Digest(*bytes)});
  }
  // Last, so that a staging cut short has no index to mislead a reader.
  LV_TRY(writeNew(fd_.get(), kIndexFile, path_ + "/" + kIndexFile, encodeStageIndex(out.index)));
  return out;
}

}  // namespace lumivane::plan
