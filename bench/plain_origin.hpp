#pragma once
// A plain static-file server on 127.0.0.1 for comparisons with the worker's
// origin: GET of any file directly inside one folder, keep-alive, no checks
// beyond refusing paths that leave the folder, each response written in one
// go. One thread serves every connection.
#include <memory>
#include <string>

#include "platform/error.hpp"

namespace bench {

class PlainOrigin {
 public:
  // Listens on a system-chosen port and starts serving `root`.
  static platform::Result<std::unique_ptr<PlainOrigin>> start(const std::string& root);
  virtual ~PlainOrigin() = default;
  // "http://127.0.0.1:<port>"
  virtual const std::string& origin() const = 0;
};

}  // namespace bench
