/*
 * Swaps an outcome's pictures for hard links to one file per distinct content, found in the pool
 * by its SHA-256 name. keepPictures lists the pictures and hands each to keep, which links to the
 * pool's file or, when there is none, offers its own file as that one. A replacement is built
 * beside the old file and renamed over it, so a reader meets either the old picture or the new
 * one. Threads meet only in the pool folder, where link decides who came first.
 */
#include "lumivane/gather/kept_once.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "platform/fd.hpp"
#include "platform/hash.hpp"
#include "platform/io.hpp"

namespace lumivane::gather {

namespace {

// Beside the file it replaces, so that the rename is within one folder.
constexpr const char* kReplacing = ".once";

// Reads errno, so it must run before another system call can change it: the callers that clean up
// take the sentence first and unlink afterwards.
platform::Result<void> failed(const std::string& path) {
  return platform::fail(path + ": " + platform::systemError(errno).text());
}

platform::Result<std::string> digestOf(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return platform::fail(path + ": " + platform::systemError(errno).text());
  auto digest = platform::sha256OfDescriptor(fd.get(), {.chunk = 1 << 16});
  if (!digest) return platform::fail(path + ": " + digest.error().text());
  return std::move(digest->sha256);
}

// `path` becomes another name of `pooled`.
platform::Result<void> linkInPlace(const std::string& pooled, const std::string& path) {
  const std::string replacing = path + kReplacing;
  ::unlink(replacing.c_str());
  // link refuses a name that exists, hence the spare name and then rename, which does replace.
  if (::link(pooled.c_str(), replacing.c_str()) != 0) return failed(replacing);
  if (::rename(replacing.c_str(), path.c_str()) != 0) {
    const auto why = failed(path);
    ::unlink(replacing.c_str());
    return why;
  }
  return {};
}

// `path` replaced by a copy of its own, holes kept, readable by all.
platform::Result<void> ownCopy(const std::string& path) {
  platform::UniqueFd from(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!from || ::fstat(from.get(), &st) != 0) return failed(path);
  const std::string replacing = path + kReplacing;
  ::unlink(replacing.c_str());
  platform::UniqueFd to(::open(replacing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!to) return failed(replacing);
  // The umask may cut the mode given to open, so fchmod sets it outright. Bytes added to the
  // source after the fstat are left out.
  const bool copied = ::fchmod(to.get(), 0644) == 0 && platform::copyAtMost(from.get(), to.get(), st.st_size) >= 0;
  if (!copied || ::close(to.release()) != 0 || ::rename(replacing.c_str(), path.c_str()) != 0) {
    const auto why = failed(path);
    ::unlink(replacing.c_str());
    return why;
  }
  return {};
}

}  // namespace

platform::Result<void> KeptOnce::keep(const std::string& path) const {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failed(path);
  if (!S_ISREG(st.st_mode)) return {};
  LV_ASSIGN_OR_RETURN(auto digest, digestOf(path));
  std::string pooled = pool_ + "/" + digest;
  // Linking in place moves only this name and leaves the file behind it untouched, so it suits a
  // frame still linked to its source too.
  if (::access(pooled.c_str(), F_OK) == 0) return linkInPlace(pooled, path);
  // A frame linked to its source has at least two names and is copied first, as chmod would change
  // the source's mode as well. A screenshot copied into the report has one name and only needs its
  // mode set.
  if (st.st_nlink > 1) {
    LV_TRY(ownCopy(path));
    // What the pool keeps is named by what was copied, whatever became of
    // the outcome's file since it was read.
    LV_ASSIGN_OR_RETURN(digest, digestOf(path));
    pooled = pool_ + "/" + digest;
  } else if (::chmod(path.c_str(), 0644) != 0) {
    return failed(path);
  }
  if (::link(path.c_str(), pooled.c_str()) == 0) return {};
  // Another outcome of the same bytes was placed first.
  if (errno == EEXIST) return linkInPlace(pooled, path);
  return failed(pooled);
}

platform::Result<void> KeptOnce::keepPictures(const std::string& dir) const {
  const std::string screenshot = dir + "/" + verdict::kScreenshotFile;
  if (::access(screenshot.c_str(), F_OK) == 0) LV_TRY(keep(screenshot));
  const std::string frames = dir + "/" + baseline::kFramesFolder;
  std::error_code ec;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(frames, ec), end; !ec && it != end; it.increment(ec)) {
    // The names are gathered before any is kept, since keep creates and renames files in this same
    // folder.
    files.push_back(it->path().string());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return platform::fail(frames + ": " + ec.message());
  for (const auto& f : files) LV_TRY(keep(f));
  return {};
}

}  // namespace lumivane::gather
