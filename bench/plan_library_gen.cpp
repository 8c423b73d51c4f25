// Writes a book library of realistic slot rounds for the planning
// benchmark: JSON Lines, one book per line as the worker reads one, about
// the requested size, and optionally its weights table. Rounds follow a
// five-reel game: a reveal, line wins, tumbles, and rarer features (free
// spins, bonus picks, respins, jackpots) that bring 34 event types.
//
//   plan_library_gen OUT.jsonl MEGABYTES [WEIGHTS.csv]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// xoshiro-style generator seeded once: the library is the same on every run.
struct Rng {
  std::uint64_t s = 0x2545f4914f6cdd1dULL;
  // Advances a counter by a fixed odd step and mixes a copy of it. `s` holds the plain counter,
  // never the mixed output, and the unsigned overflow simply wraps.
  std::uint64_t next() {
    s += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n-1. n must not be 0, since the remainder would then be undefined.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Odds are in parts per million: chance(60000) is true for about 6 draws in 100.
  bool chance(std::uint64_t perMillion) { return below(1000000) < perMillion; }
};

// board() draws from all eleven names and lineWins() from the first nine, which leaves out W and
// S. Both counts are written as literals there, so a change in length or order here must be
// carried over.
const char* const kSymbols[] = {"H1", "H2", "H3", "H4", "L1", "L2", "L3", "L4", "L5", "W", "S"};
const char* const kRare[] = {"expandingWild",   "stickyWild", "walkingWild",  "scatterPay",     "mysterySymbolReveal",
                             "nudge",           "coinReveal", "collectCoins", "upgradeSymbols", "boardMultiplierInfo",
                             "updateGlobalMult"};

// One book in the making. Each feature appends its events to `events_` and adds its wins to
// `total_`, so the order of calls is the order of the events. Call build() once per object,
// because nothing resets these fields. The generator is shared by reference, so adding or removing
// a single draw changes every book after it.
class Round {
 public:
  Round(Rng& rng, std::uint64_t id) : rng_(rng), id_(id) {}

  std::string build() {
    spin("basegame");
    if (rng_.chance(60000)) tumbles();
    if (rng_.chance(8000)) freeSpins();
    if (rng_.chance(3000)) bonus();
    if (rng_.chance(2000)) respins();
    // The comma operators make all three calls the body of this `if` and run them left to right.
    // The win has to come before the reveal, whose amount is read from `total_` and so is the
    // whole round's total, jackpot included.
    if (rng_.chance(300))
      event("jackpotTrigger", ",\"level\":\"" + std::string(rng_.chance(100000) ? "grand" : "minor") + "\""),
          win(rng_.below(200000) + 5000), event("jackpotReveal", ",\"amount\":" + std::to_string(total_));
    // Each rare type has its own 0.4 % draw, so a round can hold several of them or none.
    for (const char* r : kRare) {
      if (rng_.chance(4000))
        event(r, ",\"reel\":" + std::to_string(rng_.below(5)) + ",\"row\":" + std::to_string(rng_.below(3)));
    }
    // The cap comes after every feature, so the closing events, the book's payoutMultiplier and
    // payout() agree. Events written earlier keep their uncapped amounts. A total of exactly
    // 500000 also gets a wincap event.
    if (total_ >= kCap) {
      total_ = kCap;
      event("wincap", ",\"amount\":" + std::to_string(kCap));
    }
    event("setTotalWin", ",\"amount\":" + std::to_string(total_));
    event("finalWin", ",\"amount\":" + std::to_string(total_));
    return "{\"id\":" + std::to_string(id_) + ",\"payoutMultiplier\":" + std::to_string(total_) + ",\"events\":[" +
           events_ + "]}";
  }
  // Final only after build(); before that it is 0.
  std::int64_t payout() const { return total_; }

 private:
  static constexpr std::int64_t kCap = 500000;

  // `body` is either empty or starts with a comma, as it is pasted straight after the type.
  // Nothing is escaped here, so callers must pass finished JSON. Indexes count up from 0 without
  // gaps.
  void event(const char* type, const std::string& body) {
    if (!events_.empty()) events_ += ',';
    events_ += "{\"index\":" + std::to_string(count_++) + ",\"type\":\"" + type + "\"" + body + "}";
  }
  void win(std::int64_t amount) { total_ += amount; }

  std::string board() {
    std::string b = "[";
    for (int reel = 0; reel < 5; ++reel) {
      b += reel ? ",[" : "[";
      for (int row = 0; row < 3; ++row) {
        b += std::string(row ? "," : "") + "{\"name\":\"" + kSymbols[rng_.below(11)] + "\"}";
      }
      b += "]";
    }
    return b + "]";
  }

  void spin(const char* gameType) {
    event("reveal", ",\"board\":" + board() + ",\"gameType\":\"" + gameType + "\",\"anticipation\":[0,0,0,0,0]");
    if (rng_.chance(280000)) lineWins();
  }

  // Wins are drawn independently of the board just revealed, so the two need not match. The list
  // is built first because totalWin stands ahead of it in the event: wins of 30 and 500 give a
  // totalWin of 530.
  void lineWins() {
    const int n = 1 + static_cast<int>(rng_.below(3));
    std::int64_t sum = 0;
    std::string wins;
    for (int i = 0; i < n; ++i) {
      // Usually 10 to 400 in steps of 10; one win in twenty is 500 to 20000 in steps of 500.
      const std::int64_t amount = (rng_.chance(50000) ? 500 : 10) * (1 + static_cast<std::int64_t>(rng_.below(40)));
      sum += amount;
      const int kind = 3 + static_cast<int>(rng_.below(3));
      wins += std::string(i ? "," : "") + "{\"symbol\":\"" + kSymbols[rng_.below(9)] +
              "\",\"kind\":" + std::to_string(kind) + ",\"win\":" + std::to_string(amount) + ",\"positions\":[";
      // One position per reel from reel 0, so `kind`, 3 to 5, must not exceed the five reels of
      // board().
      for (int p = 0; p < kind; ++p) {
        wins += std::string(p ? "," : "") + "{\"reel\":" + std::to_string(p) +
                ",\"row\":" + std::to_string(rng_.below(3)) + "}";
      }
      wins += "],\"meta\":{\"lineIndex\":" + std::to_string(rng_.below(20)) + ",\"multiplier\":1}}";
    }
    event("winInfo", ",\"totalWin\":" + std::to_string(sum) + ",\"wins\":[" + wins + "]");
    win(sum);
    event("setWin", ",\"amount\":" + std::to_string(sum) + ",\"winLevel\":" + std::to_string(1 + rng_.below(5)));
  }

  void tumbles() {
    const int n = 1 + static_cast<int>(rng_.below(4));
    event("cascadeStart", "");
    for (int i = 0; i < n; ++i) {
      event("tumbleBoard", ",\"newSymbols\":" + board() + ",\"explodingSymbols\":[{\"reel\":1,\"row\":2}]");
      const std::int64_t w = 20 * (1 + static_cast<std::int64_t>(rng_.below(30)));
      win(w);
      event("updateTumbleWin", ",\"amount\":" + std::to_string(w));
    }
    event("cascadeEnd", "");
  }

  void freeSpins() {
    const int spins = 8 + static_cast<int>(rng_.below(8));
    event("freeSpinTrigger", ",\"totalFs\":" + std::to_string(spins) + ",\"positions\":[{\"reel\":0,\"row\":1}]");
    for (int i = 0; i < spins; ++i) {
      event("updateFreeSpin", ",\"amount\":" + std::to_string(i + 1) + ",\"total\":" + std::to_string(spins));
      spin("freegame");
      if (rng_.chance(20000)) event("freeSpinRetrigger", ",\"totalFs\":" + std::to_string(spins + 5));
    }
    // This is the round's running total, including wins from before the free spins. bonusEnd does
    // the same, while respinEnd gives only its own 300.
    event("freeSpinEnd", ",\"amount\":" + std::to_string(total_));
  }

  void bonus() {
    event("bonusTrigger", "");
    const int picks = 3 + static_cast<int>(rng_.below(4));
    for (int i = 0; i < picks; ++i) {
      // Positions are drawn separately, so one bonus can pick the same position twice.
      event("bonusPick", ",\"position\":" + std::to_string(rng_.below(12)));
      const std::int64_t w = 100 * (1 + static_cast<std::int64_t>(rng_.below(50)));
      win(w);
      event("bonusReveal", ",\"amount\":" + std::to_string(w));
    }
    event("bonusEnd", ",\"amount\":" + std::to_string(total_));
  }

  void respins() {
    event("respinTrigger", ",\"respins\":3");
    for (int i = 0; i < 3; ++i) event("respinUpdate", ",\"left\":" + std::to_string(2 - i) + ",\"board\":" + board());
    win(300);
    event("respinEnd", ",\"amount\":300");
  }

  Rng& rng_;
  std::uint64_t id_;
  std::string events_;
  std::int64_t total_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: plan_library_gen OUT.jsonl MEGABYTES [WEIGHTS.csv]\n");
    return 2;
  }
  // Megabytes are decimal, so 5 means 5000000 bytes. Text that is not a number reads as 0, which
  // gives an empty library and still ends normally.
  const std::uint64_t target = std::strtoull(argv[2], nullptr, 10) * 1000000ULL;
  std::FILE* out = std::fopen(argv[1], "wb");
  std::FILE* weights = argc == 4 ? std::fopen(argv[3], "wb") : nullptr;
  if (out == nullptr || (argc == 4 && weights == nullptr)) {
    std::perror("plan_library_gen");
    return 2;
  }
  if (weights) std::fputs("id,weight,payoutMultiplier\n", weights);
  Rng rng;
  std::uint64_t written = 0, id = 1;
  // Only whole books are written, so the file passes the target by less than one book. After the
  // loop `id` is one past the last book, hence the `id - 1` in the summary.
  for (; written < target; ++id) {
    Round round(rng, id);
    std::string line = round.build();
    line += '\n';
    written += line.size();
    std::fwrite(line.data(), 1, line.size(), out);
    // Weights run from 1 to 1000000, never 0. The payout is read after build(), so it is the
    // capped one.
    if (weights)
      std::fprintf(weights, "%llu,%llu,%lld\n", static_cast<unsigned long long>(id),
                   static_cast<unsigned long long>(1 + rng.below(1000000)), static_cast<long long>(round.payout()));
  }
  std::fprintf(stderr, "%llu books, %llu bytes\n", static_cast<unsigned long long>(id - 1),
               static_cast<unsigned long long>(written));
  // Closing flushes what is still buffered, so a full disk may show up only here; it then gives
  // exit status 2.
  return (std::fclose(out) == 0 && (!weights || std::fclose(weights) == 0)) ? 0 : 2;
}
