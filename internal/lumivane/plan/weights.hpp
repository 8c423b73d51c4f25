#pragma once
// A mode's weights table (CSV rows `id,weight,payoutMultiplier`, an optional
// header line naming those columns) matched to its books as both stream by.
// Exporters write both in ascending id order, and the match relies on it:
// memory stays at one row whatever the table's size.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lumivane/plan/line_source.hpp"

namespace lumivane::plan {

// One problem of a library or weights file: which line and why.
struct Fault {
  std::string file;
  std::uint64_t line = 0;
  std::string reason;
};
using FaultSink = std::function<void(Fault)>;

class WeightsJoin {
 public:
  // `shown` names the file in the faults (as the release wrote it).
  static Result<WeightsJoin> open(const std::string& path, const std::string& shown);

  // The weight of the book, reporting through `sink` every row passed over
  // (no book has its id) and, when the book has no usable row, the book's
  // own fault: then no weight. Errors are failures to read the file.
  Result<std::optional<std::uint64_t>> weightOf(std::uint64_t bookId, std::int64_t payoutX100,
                                                const std::string& bookFile, std::uint64_t bookLine,
                                                const FaultSink& sink);
  // Reports the rows left after the last book.
  Result<void> finish(const FaultSink& sink);

 private:
  struct Row {
    std::uint64_t line = 0;
    std::uint64_t id = 0;
    std::uint64_t weight = 0;
    std::int64_t payoutX100 = 0;
  };
  WeightsJoin(LineSource source, std::string path) : source_(std::move(source)), path_(std::move(path)) {}
  // The next well-formed row in ascending id order; faulty rows go to `sink`.
  Result<std::optional<Row>> nextRow(const FaultSink& sink);

  LineSource source_;
  std::string path_;
  std::optional<Row> pending_;
  bool pendingRead_ = false;
  std::optional<std::uint64_t> lastRowId_, lastBookId_;
};

}  // namespace lumivane::plan
