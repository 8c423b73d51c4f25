/*
 * Wraps opendir, fdopendir and readdir so that failures come back as errors carrying the system's
 * message.
 */
#include "platform/directory.hpp"

#include <cerrno>

namespace platform {

Result<Directory> Directory::open(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return fail(systemError("opendir " + path, errno));
  return Directory(d);
}

Result<Directory> Directory::adopt(UniqueFd& fd) {
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return fail(systemError(errno));
  // The stream owns the descriptor from here on; without the release it would be closed twice.
  fd.release();
  return Directory(d);
}

Result<const dirent*> Directory::next() {
  // readdir tells the end from a failure only through errno.
  errno = 0;
  const dirent* e = ::readdir(dir_.get());
  if (e == nullptr && errno != 0) return fail(systemError(errno));
  return e;
}

}  // namespace platform
