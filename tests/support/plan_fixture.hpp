#pragma once
// Small generated book libraries for the planning tests: books with the
// event types and payout a case asks for, a release around them, and the
// plan read back.
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/plan/planner.hpp"
#include "support/round_fixture.hpp"
#include "support/tool_fixture.hpp"

namespace plantest {

struct BookSpec {
  std::uint64_t id;
  std::int64_t payoutX100;
  std::vector<std::string> types;  // before the closing finalWin
};

// {"id":..,"payoutMultiplier":..,"events":[{"index":0,"type":..,"n":0},...,finalWin]}
inline std::string bookLine(const BookSpec& b) {
  std::string s =
      "{\"id\":" + std::to_string(b.id) + ",\"payoutMultiplier\":" + std::to_string(b.payoutX100) + ",\"events\":[";
  std::size_t i = 0;
  for (const auto& t : b.types) {
    s += "{\"index\":" + std::to_string(i) + ",\"type\":\"" + t + "\",\"n\":" + std::to_string(i) + "},";
    ++i;
  }
  return s + "{\"index\":" + std::to_string(i) + ",\"type\":\"finalWin\",\"amount\":" + std::to_string(b.payoutX100) +
         "}]}";
}

inline std::string libraryText(const std::vector<BookSpec>& books) {
  std::string s;
  for (const auto& b : books) s += bookLine(b) + "\n";
  return s;
}

inline std::string zstdOf(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

// A workspace (front end and book from the tools' fixture) with a release
// of one mode "base" (cost 100) whose library is `books.jsonl` beside it.
struct PlanSpace : toolstest::Workspace {
  lumivane::plan::Release release;
  lumivane::plan::PlanOptions options;

  PlanSpace() {
    release.inputs = roundfixture::sampleInputs();
    release.modes.push_back({"base", "", "100", "books.jsonl", ""});
    auto profile = roundfixture::sampleProfile();
    profile.actions = std::vector<std::string>{};
    release.profiles.push_back(profile);
    release.frontend = "front";
    release.entry = "index.html";
    release.base = tmp.path();
  }
  void writeLibrary(const std::string& text, const std::string& name = "books.jsonl") {
    toolstest::writeFile(tmp.path() + "/" + name, text);
  }
  // Plans into a fresh folder `out`.
  platform::Result<lumivane::plan::Planned> plan(const std::string& out = "out") {
    platform::removeAll(tmp.path() + "/" + out);
    return lumivane::plan::makePlan(release, options, tmp.path() + "/" + out);
  }
};

inline const lumivane::plan::PlannedBook* bookOf(const lumivane::plan::Plan& plan, const std::string& id) {
  for (const auto& b : plan.books) {
    if (b.bookId == id) return &b;
  }
  return nullptr;
}

inline std::string reasonsOf(const lumivane::plan::Plan& plan, const std::string& id) {
  const auto* b = bookOf(plan, id);
  if (b == nullptr) return "(not chosen)";
  std::string s;
  for (const auto& r : b->reasons) s += r + ";";
  return s;
}

}  // namespace plantest
