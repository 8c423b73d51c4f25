#pragma once
// The pictures a report keeps, stored once by their bytes. A release whose
// orders all fail keeps every frame of every outcome, and outcomes of the
// same game share most of them (the loading screen, the same event shown
// for the same book): each distinct picture is written once, and every
// outcome's file of those bytes is a hard link to it. What a failing
// release writes is then bounded by the pictures that differ, not by the
// number of orders.
#include <string>

#include "platform/error.hpp"

namespace lumivane::gather {

class KeptOnce {
 public:
  // `pool`: an empty folder on the report's file system that only this
  // gathering writes; its names are only how equal bytes are found, so it
  // may be removed once the report is placed (the links keep the bytes).
  explicit KeptOnce(std::string pool) : pool_(std::move(pool)) {}

  // Replaces the regular file at `path` by a link to the pool's file of the
  // same bytes, the pool first given a copy of its own when it has none.
  // A file still linked to a file outside the report (an outcome's frame
  // while it was judged) is never put in the pool itself: what is done to
  // the outcome's file afterwards must not reach the report. Safe to call
  // from several threads at once.
  platform::Result<void> keep(const std::string& path) const;

  // keep for screenshot.png and every frame of the outcome copied in `dir`.
  platform::Result<void> keepPictures(const std::string& dir) const;

 private:
  std::string pool_;
};

}  // namespace lumivane::gather
