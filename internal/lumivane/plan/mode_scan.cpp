#include "lumivane/plan/mode_scan.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "lumivane/plan/payout_tiers.hpp"

namespace lumivane::plan {
namespace {

// Books kept per event type for the cover: the greedy choice at the end
// picks among them. More than one, so that a book rich in one type does not
// crowd out the book that brings the rest along.
constexpr std::size_t kCoverPerType = 4;
// The sample gives N rounds besides the other rules' picks, so the
// reservoir holds that many more draws for the picks it passes over.
constexpr std::size_t kSampleSpare = 256;

constexpr std::string_view kLargest = "largest payout";
constexpr std::string_view kMost = "most events";
constexpr std::string_view kFewest = "fewest events";
constexpr std::string_view kCovers = "covers event types: ";
constexpr std::string_view kTier = "payout tier ";
constexpr std::string_view kSample = "random sample";
constexpr std::string_view kWeightedSample = "random sample by weight";

// SplitMix64's finaliser: a bijection of 64 bits that mixes well enough for
// sampling, and gives the same values on every platform.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

bool moreTypes(const Candidate& a, const Candidate& b) {
  return a.types.size() != b.types.size() ? a.types.size() > b.types.size() : a.line < b.line;
}

void addU128(unsigned __int128& sum, unsigned __int128 v, bool& exact) {
  if (sum + v < sum) exact = false;
  sum += v;
}

}  // namespace

ModeScan::ModeScan(ScanOptions options) : options_(std::move(options)) {
  figures_.tierBooks.assign(options_.tiersX100.size() + 2, 0);
  tierFirst_.resize(figures_.tierBooks.size());
  streamKey_ = mix(options_.seed ^ mix(options_.stream));
}

std::uint32_t ModeScan::typeId(std::string_view type) {
  if (auto it = typeIds_.find(type); it != typeIds_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(typeNames_.size());
  typeIds_.emplace(std::string(type), id);
  typeNames_.emplace_back(type);
  typeEvents_.push_back(0);
  typeBooks_.push_back(0);
  cover_.emplace_back();
  return id;
}

bool ModeScan::drawnBefore(const Drawn& a, const Drawn& b) {
  return a.key != b.key ? a.key < b.key : a.book->line < b.book->line;
}

void ModeScan::add(std::uint64_t line, std::string_view raw, std::uint64_t id, std::int64_t payoutX100,
                   std::span<const std::string> events, std::uint64_t weight) {
  scratch_.clear();
  for (const auto& type : events) {
    const std::uint32_t t = typeId(type);
    ++typeEvents_[t];
    scratch_.push_back(t);
  }
  std::sort(scratch_.begin(), scratch_.end());
  scratch_.erase(std::unique(scratch_.begin(), scratch_.end()), scratch_.end());
  for (const std::uint32_t t : scratch_) ++typeBooks_[t];

  ModeFigures& f = figures_;
  if (f.books == 0 || payoutX100 < f.minPayoutX100) f.minPayoutX100 = payoutX100;
  if (f.books == 0 || payoutX100 > f.maxPayoutX100) f.maxPayoutX100 = payoutX100;
  ++f.books;
  f.events += events.size();
  addU128(f.payoutSumX100, static_cast<unsigned __int128>(payoutX100), f.sumsExact);
  if (options_.weighted) {
    addU128(f.weightSum, weight, f.sumsExact);
    addU128(f.weightedPayoutSumX100, static_cast<unsigned __int128>(weight) * static_cast<std::uint64_t>(payoutX100),
            f.sumsExact);
  }
  const std::size_t tier = tierOf(payoutX100, options_.costX100, options_.tiersX100);
  ++f.tierBooks[tier];

  // Which rules want this book; its bytes are copied only when one does.
  const auto count = static_cast<std::uint32_t>(events.size());
  const bool wantLargest = !largest_ || payoutX100 > largest_->payoutX100;
  const bool wantMost = !most_ || count > most_->events;
  const bool wantFewest = !fewest_ || count < fewest_->events;
  const bool wantTier = !tierFirst_[tier];
  bool wantCover = false;
  for (const std::uint32_t t : scratch_) {
    const auto& held = cover_[t];
    if (held.size() < kCoverPerType || scratch_.size() > held.back()->types.size()) wantCover = true;
  }
  std::optional<double> key;
  const std::size_t capacity = options_.sample == 0 ? 0 : options_.sample + kSampleSpare;
  if (capacity > 0 && (!options_.weighted || weight > 0)) {
    const std::uint64_t r = mix(streamKey_ + line * 0xd1b54a32d192ed03ULL);
    const double u = (static_cast<double>(r >> 11) + 0.5) * 0x1p-53;
    // Weighted: the exponential race (each book's time -ln u / w, earliest
    // drawn), which is drawing by weight without replacement.
    key = options_.weighted ? -std::log(u) / static_cast<double>(weight) : u;
    if (reservoir_.size() >= capacity) {
      const Drawn& last = reservoir_.front();
      if (*key > last.key || (*key == last.key && line > last.book->line)) key.reset();
    }
  }
  if (!(wantLargest || wantMost || wantFewest || wantTier || wantCover || key)) return;

  auto book = std::make_shared<Candidate>(
      Candidate{line, id, payoutX100, count, scratch_, options_.weighted ? weight : 0, std::string(raw)});
  if (wantLargest) largest_ = book;
  if (wantMost) most_ = book;
  if (wantFewest) fewest_ = book;
  if (wantTier) tierFirst_[tier] = book;
  if (wantCover) {
    for (const std::uint32_t t : scratch_) {
      auto& held = cover_[t];
      auto at = std::upper_bound(held.begin(), held.end(), book,
                                 [](const auto& a, const auto& b) { return moreTypes(*a, *b); });
      held.insert(at, book);
      if (held.size() > kCoverPerType) held.pop_back();
    }
  }
  if (key) {
    reservoir_.push_back(Drawn{*key, book});
    std::push_heap(reservoir_.begin(), reservoir_.end(), drawnBefore);
    if (reservoir_.size() > capacity) {
      std::pop_heap(reservoir_.begin(), reservoir_.end(), drawnBefore);
      reservoir_.pop_back();
    }
  }
}

std::vector<Pick> ModeScan::choose() const {
  std::map<std::uint64_t, Pick> picks;
  auto pick = [&](const std::shared_ptr<const Candidate>& book, std::string reason) {
    auto& p = picks[book->line];
    p.book = book;
    p.reasons.push_back(std::move(reason));
  };

  // Greedy set cover over the books held per type: each step takes the book
  // that brings the most types not yet covered, the earliest on a tie.
  std::map<std::uint64_t, std::shared_ptr<const Candidate>> pool;
  for (const auto& held : cover_) {
    for (const auto& b : held) pool.emplace(b->line, b);
  }
  std::vector<bool> covered(typeNames_.size(), false);
  for (std::size_t left = typeNames_.size(); left > 0;) {
    const Candidate* best = nullptr;
    std::size_t bestGain = 0;
    std::shared_ptr<const Candidate> bestPtr;
    for (const auto& [line, b] : pool) {
      std::size_t gain = 0;
      for (const std::uint32_t t : b->types) gain += covered[t] ? 0 : 1;
      if (gain > bestGain) {
        best = b.get();
        bestGain = gain;
        bestPtr = b;
      }
    }
    if (best == nullptr) break;  // cannot happen: every type holds its books
    std::vector<std::string> names;
    for (const std::uint32_t t : best->types) {
      if (!covered[t]) names.push_back(typeNames_[t]);
      covered[t] = true;
    }
    std::sort(names.begin(), names.end());
    std::string reason(kCovers);
    for (std::size_t i = 0; i < names.size(); ++i) reason += (i ? ", " : "") + names[i];
    pick(bestPtr, std::move(reason));
    left -= bestGain;
  }

  if (largest_) pick(largest_, std::string(kLargest));
  if (most_) pick(most_, std::string(kMost) + " (" + std::to_string(most_->events) + ")");
  if (fewest_) pick(fewest_, std::string(kFewest) + " (" + std::to_string(fewest_->events) + ")");

  // A tier that a pick already stands in needs no book of its own.
  const auto names = tierNames(options_.tiersX100);
  for (std::size_t t = 0; t < tierFirst_.size(); ++t) {
    if (!tierFirst_[t]) continue;
    std::shared_ptr<const Candidate> in = tierFirst_[t];
    for (const auto& [line, p] : picks) {
      if (tierOf(p.book->payoutX100, options_.costX100, options_.tiersX100) == t) {
        in = p.book;
        break;
      }
    }
    pick(in, std::string(kTier) + names[t]);
  }

  std::vector<Drawn> drawn = reservoir_;
  std::sort(drawn.begin(), drawn.end(), drawnBefore);
  std::size_t further = 0;
  for (const auto& d : drawn) {
    if (further == options_.sample) break;
    if (picks.contains(d.book->line)) continue;
    pick(d.book, std::string(options_.weighted ? kWeightedSample : kSample));
    ++further;
  }

  std::vector<Pick> out;
  for (auto& [line, p] : picks) out.push_back(std::move(p));
  return out;
}

ModeFigures ModeScan::figures() const {
  ModeFigures f = figures_;
  for (std::size_t t = 0; t < typeNames_.size(); ++t) f.types.push_back({typeNames_[t], typeEvents_[t], typeBooks_[t]});
  std::sort(f.types.begin(), f.types.end(), [](const auto& a, const auto& b) { return a.type < b.type; });
  return f;
}

}  // namespace lumivane::plan
