#pragma once
// A plan staged for a cluster's Indexed Job: pod I mounts orders/I/work.json
// and the one frontend/ that every order shares, so a release of thousands
// of orders holds its front end once rather than beside each order.
// index.json says which order each index holds, by the name lumivane-run
// gives it and the digest its run record will name.
#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/work/types.hpp"
#include "platform/error.hpp"
#include "platform/fd.hpp"
#include "platform/json_record.hpp"

namespace lumivane::plan {

namespace json = platform::json;

struct StagedOrder {
  std::int64_t index = 0;
  std::string name;
  std::string workSha256;
  static constexpr auto fields() {
    return std::tuple{json::field("index", &StagedOrder::index), json::field("name", &StagedOrder::name),
                      json::field("workSha256", &StagedOrder::workSha256)};
  }
};

struct StageIndex {
  std::int64_t schema = 1;
  std::vector<StagedOrder> orders;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &StageIndex::schema), json::field("orders", &StageIndex::orders)};
  }
};

// An order to stage: its name and the work-order file the plan wrote.
struct OrderToStage {
  std::string name;
  std::string path;
};

struct Staged {
  StageIndex index;
  std::size_t linked = 0;  // front-end files hard-linked to the source
  std::size_t copied = 0;  // and those copied
};

class StageDir {
 public:
  // Creates `dir` (and its missing parents) or takes an empty one; refuses a
  // symbolic link, anything that is not a directory, a folder that holds
  // anything, and a folder that lies in one of `apart` or holds one (the
  // plan's folder and the front end, which staging must never write into).
  static Result<StageDir> open(const std::string& dir, const std::vector<std::string>& apart);

  // Writes orders/I/work.json (the plan's bytes), frontend/ (the files of
  // `manifest` from `frontendDir`, each checked against its digest) and
  // index.json. Everything is readable by any user, since the pods run as
  // one of their own: a source file that is too is hard-linked when the file
  // system allows it, every other one copied. A failure part way leaves the
  // folder as far as it got; it is new, so removing it loses nothing.
  Result<Staged> write(const std::string& frontendDir, const Manifest& manifest,
                       const std::vector<OrderToStage>& orders) const;

  const std::string& path() const { return path_; }

 private:
  StageDir(std::string path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  platform::UniqueFd fd_;
};

// The text of index.json: canonical JSON and a line feed.
std::string encodeStageIndex(const StageIndex& index);

// The names a stage's index.json gives the orders at `workPaths`, one per
// path in the same order: for DIR/orders/I/work.json, the name DIR/index.json
// gives index I, but only while that entry's workSha256 is the digest of the
// file's bytes, so an index left from another staging never renames an
// order; "" for every other path (not staged, no readable index, no entry).
std::vector<std::string> stagedOrderNames(const std::vector<std::string>& workPaths);

}  // namespace lumivane::plan
