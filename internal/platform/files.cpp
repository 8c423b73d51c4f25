/*
 * Reads whole files up to a cap, replaces files in one step, and manages temporary directories and
 * path comparisons. Both public writers share one routine that fills a temporary file and renames
 * it over the target, so they differ only in the mode. Removal is best effort and reports nothing.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fd.hpp"
#include "platform/io.hpp"

namespace platform {

// Stops at `cap` without an error, so a result of exactly `cap` bytes may be only the start of the
// file. Callers that must refuse larger files pass their limit plus one and check the size.
Result<std::string> readFileCapped(const std::string& path, std::size_t cap) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(systemError("open " + path, errno));
  std::string out;
  std::size_t chunk = 64 * 1024;
  while (out.size() < cap) {
    std::size_t want = std::min(chunk, cap - out.size());
    std::size_t old = out.size();
    out.resize(old + want);
    ssize_t n = readSome(fd.get(), out.data() + old, want);
    if (n < 0) return fail(systemError("read " + path, errno));
    // Cuts the buffer back to what was read; a short read just leads to another round, and 0 marks
    // the end of the file.
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    // Chunks double from 64 KiB up to 4 MiB, so small files stay cheap and large ones need few
    // reads.
    if (chunk < 4 * 1024 * 1024) chunk *= 2;
  }
  return out;
}

namespace {

Result<void> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  // The temporary file sits beside the target, because rename cannot cross file systems.
  std::string tmpl = path + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return fail(systemError("create " + path, errno));
  std::string tmp(name.data());
  auto cleanup = [&] { ::unlink(tmp.c_str()); };
  // mkostemp creates the file with 0600; fchmod sets the wanted mode regardless of the umask.
  if (::fchmod(fd.get(), mode) != 0) {
    // Saved first, as the unlink in cleanup may overwrite errno.
    int e = errno;
    cleanup();
    return fail(systemError("chmod " + path, e));
  }
  if (int e = writeAll(fd.get(), bytes); e != 0) {
    cleanup();
    return fail(systemError("write " + path, e));
  }
  // Closed by hand because some write errors surface only here; release() keeps `fd` from closing
  // it a second time.
  if (::close(fd.release()) != 0) {
    int e = errno;
    cleanup();
    return fail(systemError("close " + path, e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    cleanup();
    return fail(systemError("rename " + path, e));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> readFileIfPresent(const std::string& path, std::size_t cap) {
  // Only ENOENT counts as absent. Any other failure falls through to the read, which reports it.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
  auto text = readFileCapped(path, cap + 1);
  if (!text) return fail(std::move(text).error());
  if (text->size() > cap) return fail(path + ": larger than " + std::to_string(cap) + " bytes");
  return std::move(*text);
}

Result<void> writeFilePrivate(const std::string& path, std::string_view bytes) {
  return writeFileAtomically(path, bytes, 0600);
}

Result<void> writeFileShared(const std::string& path, std::string_view bytes) {
  return writeFileAtomically(path, bytes, 0644);
}

std::string tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

Result<TempDir> TempDir::create(const std::string& parent, std::string_view prefix) {
  std::string tmpl = parent;
  if (tmpl.empty() || tmpl.back() != '/') tmpl += '/';
  tmpl += prefix;
  tmpl += "XXXXXX";
  // mkdtemp writes the chosen name into its argument, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkdtemp creates the directory with permissions 0700.
  if (::mkdtemp(name.data()) == nullptr) return fail(systemError("mkdtemp " + tmpl, errno));
  return TempDir(std::string(name.data()));
}

TempDir& TempDir::operator=(TempDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::move(o.path_);
    // Cleared so that `o` no longer names the directory and cannot remove it.
    o.path_.clear();
  }
  return *this;
}

void TempDir::remove() {
  if (!path_.empty()) removeAll(path_);
  path_.clear();
}

void removeAll(const std::string& path) {
  // Collects the failure in place of an exception; it is then ignored.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Gives an open file a name by following its /proc/self/fd link, so the link goes to the file
// itself and not to the /proc entry. Fails if `path` already exists.
bool linkOpenedFile(int fd, int at, const std::string& path) {
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, opened.c_str(), at, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

namespace {

// A path as the file system resolves it, or as written when it cannot.
std::string resolvedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec || p.empty()) p = std::filesystem::absolute(path, ec).lexically_normal();
  return p.string();
}

}  // namespace

bool pathsOverlap(const std::string& a, const std::string& b) {
  // The closing slash makes the prefix test respect segments: /a/b overlaps /a/b/c but not /a/bc.
  // Equal paths overlap too.
  const std::string x = resolvedPath(a) + "/", y = resolvedPath(b) + "/";
  return x.starts_with(y) || y.starts_with(x);
}

}  // namespace platform
