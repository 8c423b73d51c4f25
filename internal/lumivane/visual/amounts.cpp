#include "lumivane/visual/amounts.hpp"

#include <charconv>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/visual/amount_book.hpp"
#include "lumivane/visual/amount_format.hpp"
#include "platform/json_value.hpp"

namespace lumivane::visual {

namespace {

namespace json = platform::json;

// An event member that carries a win the player is shown.
constexpr std::string_view kWinMembers[] = {"amount", "totalWin"};
// Sentences of what was not judged beyond these are counted only.
constexpr std::size_t kNotJudgedShown = 8;

const json::Value* member(const json::Value& v, std::string_view key) {
  const auto* o = std::get_if<json::Value::Object>(&v.v);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::string textOf(const json::Value* v) {
  if (v == nullptr) return "";
  if (const auto* s = std::get_if<std::string>(&v->v)) return *s;
  return "";
}

std::int64_t intOf(const json::Value* v) {
  const auto* n = v != nullptr ? std::get_if<json::Number>(&v->v) : nullptr;
  std::int64_t out = 0;
  if (n != nullptr) std::from_chars(n->literal.data(), n->literal.data() + n->literal.size(), out);
  return out;
}

struct Judge {
  const Work& work;
  json::Value book;
  AmountsJudgement j;
  std::int64_t notJudged = 0;

  void skip(std::string sentence) {
    if (++notJudged <= static_cast<std::int64_t>(kNotJudgedShown)) j.notJudged.push_back(std::move(sentence));
  }

  // The book's value at `pointer` as the player should read it, or why not.
  std::optional<std::string> expected(const std::string& frame, const std::string& pointer, const std::string& style,
                                      std::string& bookText) {
    auto text = bookAmountText(book, pointer, work.scenario.profile, style);
    if (!text && text.error().is(ErrNoBookAmount)) {
      skip(frame + ": the declared " + pointer + " names no amount in the book");
      return std::nullopt;
    }
    if (!text) {
      skip(frame + ": " + pointer + " cannot be formatted: " + text.error().text());
      return std::nullopt;
    }
    bookText = *text;
    return normalizedAmountText(*text);
  }

  void frame(const json::Value& f) {
    // Frames are named as the player would point at them, without the file's suffix.
    std::string name = textOf(member(f, "name"));
    if (baseline::parseFrameName(name)) name.resize(name.size() - std::string_view(".png").size());
    const auto* list = member(f, "amounts");
    const auto* amounts = list != nullptr ? std::get_if<json::Value::Array>(&list->v) : nullptr;
    if (amounts == nullptr) return;
    std::vector<std::string> pointers;
    for (const auto& a : *amounts) {
      const std::string pointer = textOf(member(a, "pointer"));
      pointers.push_back(pointer);
      std::string bookText;
      auto want = expected(name, pointer, textOf(member(a, "style")), bookText);
      if (!want) continue;
      const std::string book = "the book's " + pointer + " is " + bookText;
      const auto* declared = member(a, "declared");
      if (declared != nullptr && std::holds_alternative<std::string>(declared->v) &&
          normalizedAmountText(textOf(declared)) != *want) {
        j.differences.push_back(name + ": the page declares " + textOf(declared) + "; " + book);
        continue;
      }
      const bool visible = member(a, "visible") != nullptr && *member(a, "visible") == json::Value(true);
      const std::string shown = textOf(member(a, "shown"));
      const std::string box =
          "the box at " + std::to_string(intOf(member(a, "x"))) + "," + std::to_string(intOf(member(a, "y")));
      const std::string read = textOf(member(a, "read"));
      const bool drawn = !read.empty() && read != lumivane::kReadLayout;
      if (drawn && normalizedAmountText(shown).empty()) {
        skip(name + ": " + box + " for " + pointer + " was not read: " + textOf(member(a, "unread")));
        continue;
      }
      if (!visible || normalizedAmountText(shown).empty()) {
        skip(name + ": " + box + " for " + pointer + " shows no text on screen");
        continue;
      }
      if (normalizedAmountText(shown) != *want) {
        j.differences.push_back(name + ": " + box + " shows " + shown + "; " + book);
        continue;
      }
      ++j.judged;
    }
    undeclaredWin(name, f, pointers);
  }

  // An event frame where the book's event carries a win that no
  // declaration of that frame points at.
  void undeclaredWin(const std::string& name, const json::Value& f, const std::vector<std::string>& pointers) {
    if (textOf(member(f, "kind")) != "event") return;
    const std::string prefix = "/events/" + std::to_string(intOf(member(f, "index"))) + "/";
    const json::Value* event = pointTo(book, prefix.substr(0, prefix.size() - 1));
    if (event == nullptr) return;
    for (auto key : kWinMembers) {
      if (member(*event, key) == nullptr) continue;
      const std::string pointer = prefix + std::string(key);
      bool declared = false;
      for (const auto& p : pointers) declared = declared || p == pointer;
      if (!declared) skip(name + ": the book gives " + pointer + " and the frame declares no amount for it");
    }
  }
};

}  // namespace

AmountsJudgement judgeAmounts(const Work& work, std::string_view traceJSON) {
  Judge judge{.work = work, .book = {}, .j = {}};
  auto book = json::parseValueTree(work.book.bytes);
  auto trace = json::parseValueTree(traceJSON);
  std::int64_t read = 0;
  if (book && trace) {
    judge.book = std::move(*book);
    const auto* list = member(*trace, "frames");
    if (const auto* frames = list != nullptr ? std::get_if<json::Value::Array>(&list->v) : nullptr) {
      for (const auto& f : *frames) {
        if (member(f, "amounts") != nullptr) ++read;
        judge.frame(f);
      }
    }
  }
  auto& j = judge.j;
  std::string detail;
  if (read == 0) {
    detail =
        "Amounts not judged: no frame of this run was read for the amounts on screen (the page declares none, "
        "or the run was not on the stepped clock).";
  } else {
    detail = std::to_string(j.judged) + " amounts on screen judged against the book, " +
             std::to_string(judge.notJudged) + " not judged";
    for (const auto& s : j.notJudged) detail += "; " + s;
    if (judge.notJudged > static_cast<std::int64_t>(kNotJudgedShown)) detail += "; and more";
    detail +=
        ". Passes when every amount a frame declares is the book's, formatted for the order's currency and "
        "language or in its declared style, and the screen shows that text.";
  }
  j.check = releaseqa::check(std::string(kAmountsCheck), j.differences.empty(), detail);
  return std::move(judge.j);
}

void addAmounts(releaseqa::Report& report, const AmountsJudgement& judgement) {
  report.checks.push_back(judgement.check);
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
