#include "platform/json_strict.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/json_tokenizer.hpp"
#include "platform/utf8.hpp"

namespace platform::json {

namespace {

// Member names seen in the objects currently open, one set per depth. Small
// objects use a linear scan over a reused vector; large ones switch to a hash set.
class KeySets {
 public:
  void open(int depth) {
    if (static_cast<std::size_t>(depth) >= levels_.size()) levels_.resize(depth + 1);
    auto& l = levels_[depth];
    l.names.clear();
    // Clearing a set costs its buckets even when it is empty: only a level
    // that switched to hashing has anything in it.
    if (l.hashed) l.set.clear();
    l.hashed = false;
  }
  // False if the name was already present at this depth.
  bool insert(int depth, std::string_view name) {
    auto& l = levels_[depth];
    if (l.hashed) return l.set.emplace(name).second;
    for (const auto& k : l.names) {
      if (k == name) return false;
    }
    l.names.emplace_back(name);
    if (l.names.size() > 16) {
      l.set.insert(l.names.begin(), l.names.end());
      l.hashed = true;
    }
    return true;
  }

 private:
  struct Level {
    std::vector<std::string> names;
    std::unordered_set<std::string> set;
    bool hashed = false;
  };
  std::vector<Level> levels_;
};

class Walker {
 public:
  explicit Walker(std::string_view data) : tz_(data) { tz_.setDecodeValueStrings(false); }

  StructureFault visit(int depth) {
    if (depth > kMaxDepth) return StructureFault::Depth;
    auto t = tz_.next();
    if (!t || t->kind == TokenKind::End) return StructureFault::Malformed;
    switch (t->kind) {
      case TokenKind::BeginArray:
        while (tz_.more()) {
          if (auto f = visit(depth + 1); f != StructureFault::None) return f;
        }
        break;
      case TokenKind::BeginObject:
        keys_.open(depth);
        while (tz_.more()) {
          auto k = tz_.next();
          if (!k || k->kind != TokenKind::String || !keys_.insert(depth, k->text)) return StructureFault::Key;
          if (auto f = visit(depth + 1); f != StructureFault::None) return f;
        }
        break;
      case TokenKind::EndArray:
      case TokenKind::EndObject: return StructureFault::Delimiter;
      default: return StructureFault::None;
    }
    auto c = tz_.next();
    if (!c || (c->kind != TokenKind::EndArray && c->kind != TokenKind::EndObject)) return StructureFault::Close;
    return StructureFault::None;
  }

  StructureFault run() {
    if (auto f = visit(0); f != StructureFault::None) return f;
    auto t = tz_.next();
    if (!t || t->kind != TokenKind::End) return StructureFault::Trailing;
    return StructureFault::None;
  }

  std::size_t offset() const { return tz_.offset(); }

 private:
  Tokenizer tz_;
  KeySets keys_;
};

}  // namespace

StructureFault checkStructure(std::string_view data) {
  if (!utf8::valid(data)) return StructureFault::Utf8;
  return Walker(data).run();
}

StructureFault checkStructure(std::string_view data, std::size_t& at) {
  at = 0;
  if (!utf8::valid(data)) {
    while (at < data.size() && utf8::sequenceLength(data, at) != 0) at += utf8::sequenceLength(data, at);
    return StructureFault::Utf8;
  }
  Walker w(data);
  const StructureFault f = w.run();
  if (f != StructureFault::None) at = w.offset();
  return f;
}

}  // namespace platform::json
