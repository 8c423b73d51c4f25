#include "lumivane/gather/outcome_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <variant>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/work/types.hpp"
#include "platform/confined_dir.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/io.hpp"

namespace lumivane::gather {

namespace {

struct Kind {
  const char* name;
  std::size_t cap;
};

// The caps the worker and the batch read these files with.
constexpr Kind kFiles[] = {
    {verdict::kRunRecordFile, WorkReadCap - 1},
    {"result.json", WorkReadCap - 1},
    {"failure.json", WorkReadCap - 1},
    {kTraceFile, kTraceReadCap},
    {visual::kAmountsFile, visual::kAmountsReadCap},
    {"stderr.txt", 4096},
    {verdict::kScreenshotFile, image::kMaxPNGBytes},
    {sign::kSignatureFile, 4096},
};
// Far more frames than a run keeps (one per event and a few more).
constexpr std::size_t kMaxFrameEntries = 4096;

// `relative` beneath `dir` opened as a regular file of at most `cap` bytes;
// nothing when there is no such name, a sentence when it is refused.
using Opened = std::variant<std::monostate, platform::UniqueFd, std::string>;
Opened openBeneath(const platform::ConfinedDir& dir, const std::string& source, const std::string& relative,
                   std::size_t cap) {
  struct stat st {};
  if (::lstat((source + "/" + relative).c_str(), &st) != 0 && errno == ENOENT) return {};
  auto fd = dir.openReadOnly(relative);
  if (!fd) return relative + ": not inside the outcome's folder (" + fd.error().text() + ")";
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return relative + ": not a regular file";
  if (static_cast<std::size_t>(st.st_size) > cap) return relative + ": over " + std::to_string(cap) + " bytes";
  return std::move(*fd);
}

// The names in the outcome's frames/ folder, read through the confined open.
platform::Result<std::vector<std::string>> frameNames(const platform::ConfinedDir& dir, const std::string& source) {
  std::vector<std::string> names;
  struct stat st {};
  const std::string frames = baseline::kFramesFolder;
  if (::lstat((source + "/" + frames).c_str(), &st) != 0 && errno == ENOENT) return names;
  auto fd = dir.openReadOnly(frames);
  if (!fd) return platform::fail(frames + ": not inside the outcome's folder (" + fd.error().text() + ")");
  auto listing = platform::Directory::adopt(*fd);
  if (!listing) return platform::fail(frames + ": not a folder");
  for (;;) {
    auto entry = listing->next();
    if (!entry) return platform::fail(frames + ": " + entry.error().text());
    if (*entry == nullptr) break;
    const std::string name = (*entry)->d_name;
    if (name == "." || name == "..") continue;
    if (names.size() == kMaxFrameEntries) return platform::fail(frames + ": more entries than any run keeps");
    names.push_back(name);
  }
  return names;
}

}  // namespace

platform::Result<std::string> readRunRecordIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto confined, platform::ConfinedDir::open(dir));
  struct stat st {};
  const std::string record = verdict::kRunRecordFile;
  if (::lstat((dir + "/" + record).c_str(), &st) != 0 && errno == ENOENT) return platform::fail("no run record");
  return confined.readRegularFile(record, WorkReadCap - 1);
}

platform::Result<std::vector<std::string>> copyOutcome(const std::string& from, const std::string& to) {
  std::vector<std::string> refused;
  auto confined = platform::ConfinedDir::open(from);
  if (!confined) {
    refused.push_back("the outcome's folder cannot be opened: " + confined.error().text());
    return refused;
  }
  // Descriptor to descriptor, so the bytes need not pass through memory;
  // a file that grows past its cap while it is copied is refused too.
  auto copy = [&](const std::string& relative, std::size_t cap, bool linkable) -> platform::Result<void> {
    Opened opened = openBeneath(*confined, from, relative, cap);
    if (auto* why = std::get_if<std::string>(&opened)) {
      refused.push_back(std::move(*why));
      return {};
    }
    auto* source = std::get_if<platform::UniqueFd>(&opened);
    if (source == nullptr) return {};
    const std::string path = to + "/" + relative;
    if (linkable && platform::linkOpenedFile(source->get(), AT_FDCWD, path)) return {};
    // The report is the team's to read, whatever the umask.
    platform::UniqueFd copyFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!copyFd || ::fchmod(copyFd.get(), 0644) != 0) {
      return platform::fail(path + ": " + platform::systemError(errno).text());
    }
    const std::int64_t copied = platform::copyAtMost(source->get(), copyFd.get(), static_cast<std::int64_t>(cap) + 1);
    const int copyError = errno;
    if (::close(copyFd.release()) != 0) {
      const int closeError = errno;
      ::unlink(path.c_str());
      return platform::fail(path + ": " + platform::systemError(closeError).text());
    }
    // A copy that broke off (the outcome's file unreadable, or the report's
    // disk full, which its next write then reports) is not judged.
    if (copied < 0 || copied > static_cast<std::int64_t>(cap)) {
      ::unlink(path.c_str());
      refused.push_back(
          relative + ": " +
          (copied < 0 ? platform::systemError(copyError).text() : "over " + std::to_string(cap) + " bytes"));
    }
    return {};
  };
  // A file the run record names but the folder lacks (an outcome still
  // being uploaded, its record first) is not refused here: binding.run
  // judges the copy and fails naming it, as it does for every reader.
  for (const auto& k : kFiles) LV_TRY(copy(k.name, k.cap, false));
  auto frames = frameNames(*confined, from);
  if (!frames) {
    refused.push_back(frames.error().text());
  } else if (!frames->empty()) {
    const std::string framesDir = to + "/" + baseline::kFramesFolder;
    if (::mkdir(framesDir.c_str(), 0755) != 0 && errno != EEXIST) {
      return platform::fail(framesDir + ": " + platform::systemError(errno).text());
    }
    for (const auto& name : *frames) {
      LV_TRY(copy(std::string(baseline::kFramesFolder) + "/" + name, image::kMaxPNGBytes, true));
    }
  }
  return refused;
}

}  // namespace lumivane::gather
