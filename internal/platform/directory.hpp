#pragma once
// Owner of one open directory stream (DIR*), closed when the owner goes.
#include <dirent.h>

#include <memory>
#include <string>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace platform {

class Directory {
 public:
  static Result<Directory> open(const std::string& path);
  // Takes `fd` over only when the stream opens; on failure it stays with the caller.
  static Result<Directory> adopt(UniqueFd& fd);

  // The next entry ("." and ".." included), nullptr at the end. The entry
  // lives until the next call.
  Result<const dirent*> next();
  // The descriptor of the stream, for the *at(2) calls on its entries.
  int fd() const { return ::dirfd(dir_.get()); }

 private:
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  explicit Directory(DIR* d) : dir_(d) {}
  std::unique_ptr<DIR, Closer> dir_;
};

}  // namespace platform
