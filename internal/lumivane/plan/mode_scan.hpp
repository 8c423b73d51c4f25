#pragma once
// The selection rules of one bet mode, applied while its library streams
// by. What stays in memory is the counters and the current candidates of
// each rule (with their bytes, since a chosen book goes into work orders),
// never the library: per event type a few books with the most types, the
// extremes, the first book of each payout tier, and the sample's reservoir.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumivane::plan {

struct ScanOptions {
  std::int64_t costX100 = 100;
  std::vector<std::int64_t> tiersX100;
  std::size_t sample = 0;
  std::uint64_t seed = 0;
  std::uint64_t stream = 0;  // keeps the draws of different modes apart
  bool weighted = false;
};

// A book that some rule holds: what the plan says about it and its bytes.
struct Candidate {
  std::uint64_t line = 0;
  std::uint64_t id = 0;
  std::int64_t payoutX100 = 0;
  std::uint32_t events = 0;
  std::vector<std::uint32_t> types;  // distinct type ids, ascending
  std::uint64_t weight = 0;
  std::string raw;
};

struct Pick {
  std::shared_ptr<const Candidate> book;
  std::vector<std::string> reasons;
};

struct TypeFigure {
  std::string type;
  std::uint64_t events = 0;
  std::uint64_t books = 0;
};

struct ModeFigures {
  std::uint64_t books = 0;
  std::uint64_t events = 0;
  std::vector<TypeFigure> types;  // by name
  std::int64_t minPayoutX100 = 0, maxPayoutX100 = 0;
  std::vector<std::uint64_t> tierBooks;
  unsigned __int128 payoutSumX100 = 0;
  // With weights: sums over the weighted books (false when one overflowed).
  bool sumsExact = true;
  unsigned __int128 weightSum = 0, weightedPayoutSumX100 = 0;
};

class ModeScan {
 public:
  explicit ModeScan(ScanOptions options);

  // One well-formed book, with the type of each of its events.
  void add(std::uint64_t line, std::string_view raw, std::uint64_t id, std::int64_t payoutX100,
           std::span<const std::string> eventTypes, std::uint64_t weight);

  // The chosen books in line order, each with the rules it satisfies.
  std::vector<Pick> choose() const;
  ModeFigures figures() const;
  const std::string& typeName(std::uint32_t id) const { return typeNames_[id]; }
  const ScanOptions& options() const { return options_; }

 private:
  struct Drawn {
    double key;  // smaller is drawn first
    std::shared_ptr<const Candidate> book;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::uint32_t typeId(std::string_view type);
  static bool drawnBefore(const Drawn& a, const Drawn& b);

  ScanOptions options_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> typeIds_;
  std::vector<std::string> typeNames_;
  std::vector<std::uint64_t> typeEvents_, typeBooks_;
  std::vector<std::uint32_t> scratch_;
  ModeFigures figures_;
  std::shared_ptr<const Candidate> largest_, most_, fewest_;
  std::vector<std::shared_ptr<const Candidate>> tierFirst_;
  std::vector<std::vector<std::shared_ptr<const Candidate>>> cover_;  // per type, most types first
  std::vector<Drawn> reservoir_;                                      // a heap, the last drawn on top
  std::uint64_t streamKey_;
};

}  // namespace lumivane::plan
