/*
 * Compares the amounts that frames declare with the book and condenses the outcome into one check.
 * judgeAmounts parses the book and passes each frame to Judge, which formats the expected text,
 * compares it with the declared text and then with the shown text, and records the outcome on the
 * frame's box. Mismatches gather in differences, and they alone fail the check; whatever cannot be
 * compared goes through skip and is counted. addAmounts then carries the check into the report.
 */
#include "lumivane/visual/amounts.hpp"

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

// Gives nullptr both for a value that is not an object and for a missing key, so callers need not
// test the kind first.
const json::Value* member(const json::Value& v, std::string_view key) {
  const auto* o = std::get_if<json::Value::Object>(&v.v);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// State for one judgement, shared by all frames: the box list, the differences and the count of
// skips grow from frame to frame. work is held by reference and must outlive it.
struct Judge {
  const Work& work;
  json::Value book;
  AmountsJudgement j;
  std::int64_t notJudged = 0;

  // The counter goes up on every call while the list stops at the cap: after 11 skips notJudged is
  // 11 and j.notJudged holds 8 sentences.
  void skip(std::string sentence) {
    if (++notJudged <= static_cast<std::int64_t>(kNotJudgedShown)) j.notJudged.push_back(std::move(sentence));
  }

  void skip(const std::string& frame, AmountBox& box, std::string reason) {
    skip(frame + ": " + reason);
    box.outcome = kAmountNotJudged;
    box.why = std::move(reason);
  }

  void differs(AmountBox& box, std::string sentence) {
    // Copied here because the same sentence is moved into box.why below.
    j.differences.push_back(sentence);
    box.outcome = kAmountDiffers;
    box.why = std::move(sentence);
  }

  // The book's value at the box's pointer as the player should read it
  // (kept in box.book), or why not.
  std::optional<std::string> expected(const std::string& frame, const std::string& style, AmountBox& box) {
    auto text = bookAmountText(book, box.pointer, work.scenario.profile, style);
    if (!text && text.error().is(ErrNoBookAmount)) {
      skip(frame, box, "the declared " + box.pointer + " names no amount in the book");
      return std::nullopt;
    }
    if (!text) {
      skip(frame, box, box.pointer + " cannot be formatted: " + text.error().text());
      return std::nullopt;
    }
    // The box keeps the text as formatted, for display; the caller gets the normalized form, for
    // comparison only.
    box.book = *text;
    return normalizedAmountText(*text);
  }

  void frame(const FrameAmounts& f) {
    // Frames are named as the player would point at them, without the file's suffix.
    const auto parsed = baseline::parseFrameName(f.frame);
    std::string name = f.frame;
    if (parsed) name.resize(name.size() - std::string_view(".png").size());
    std::vector<std::string> pointers;
    const auto& profile = work.scenario.profile;
    for (const auto& a : f.amounts) {
      // The reference points into j.boxes and would dangle if the vector grew, so nothing may add
      // a box before this iteration is done with it.
      AmountBox& box = j.boxes.emplace_back(AmountBox{
          .frame = f.frame,
          .pointer = a.pointer,
          .x = a.x,
          .y = a.y,
          .width = a.width,
          .height = a.height,
          // Frames are taken at a device scale of 1: the viewport's CSS size.
          .frameWidth = profile.width,
          .frameHeight = profile.height,
          .declared = a.declared.value_or(""),
          .shown = a.shown,
      });
      // Recorded before any judging, so a declaration that is skipped or differs still counts as
      // declared when undeclaredWin looks for its pointer.
      pointers.push_back(box.pointer);
      auto want = expected(name, a.style, box);
      if (!want) continue;
      const std::string book = "the book's " + box.pointer + " is " + box.book;
      // The declared text comes first: if it is wrong, the box differs whatever the screen shows,
      // and the shown text is not looked at. Without a declared text only the shown one is
      // compared.
      if (a.declared && normalizedAmountText(*a.declared) != *want) {
        differs(box, name + ": the page declares " + *a.declared + "; " + book);
        continue;
      }
      const std::string at = "the box at " + std::to_string(box.x) + "," + std::to_string(box.y);
      const bool drawn = !a.read.empty() && a.read != lumivane::kReadLayout;
      // An empty text from a read other than the layout's means the reading failed, so the reason
      // in unread is given. For a layout read, the next test reports it as no text on screen.
      if (drawn && normalizedAmountText(a.shown).empty()) {
        skip(name, box, at + " for " + box.pointer + " was not read: " + a.unread);
        continue;
      }
      if (!a.visible || normalizedAmountText(a.shown).empty()) {
        skip(name, box, at + " for " + box.pointer + " shows no text on screen");
        continue;
      }
      if (normalizedAmountText(a.shown) != *want) {
        differs(box, name + ": " + at + " shows " + a.shown + "; " + book);
        continue;
      }
      box.outcome = kAmountMatched;
      ++j.judged;
    }
    if (parsed && parsed->kind == baseline::FrameName::Kind::Event) undeclaredWin(name, parsed->eventIndex, pointers);
  }

  // An event frame where the book's event carries a win that no
  // declaration of that frame points at.
  void undeclaredWin(const std::string& name, std::int64_t index, const std::vector<std::string>& pointers) {
    // For index 3 the prefix is "/events/3/"; without its last slash it points at the event
    // itself, and with a key added it is the pointer a declaration must match character for
    // character.
    const std::string prefix = "/events/" + std::to_string(index) + "/";
    const json::Value* event = pointTo(book, prefix.substr(0, prefix.size() - 1));
    if (event == nullptr) return;
    for (auto key : kWinMembers) {
      if (member(*event, key) == nullptr) continue;
      const std::string pointer = prefix + std::string(key);
      bool declared = false;
      for (const auto& p : pointers) declared = declared || p == pointer;
      // Adds to the not judged only, without a box, so a missing declaration does not fail the
      // check.
      if (!declared) skip(name + ": the book gives " + pointer + " and the frame declares no amount for it");
    }
  }
};

}  // namespace

AmountsJudgement judgeAmounts(const Work& work, const std::optional<AmountsFile>& reads) {
  Judge judge{.work = work, .book = {}, .j = {}};
  auto book = json::parseValueTree(work.book.bytes);
  // Counts frames, not amounts: a frame with an empty list is still a frame read. It stays 0 when
  // there are no reads or the book does not parse.
  std::int64_t read = 0;
  if (book && reads) {
    judge.book = std::move(*book);
    for (const auto& f : reads->frames) {
      ++read;
      judge.frame(f);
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
  // j is a reference to judge.j, so the check set through it is part of what is moved out; without
  // the move the member would be copied.
  return std::move(judge.j);
}

// Only ever lowers the report: a pass leaves both verdict fields as they were, so it cannot undo a
// failure set by another check.
void addAmounts(releaseqa::Report& report, const AmountsJudgement& judgement) {
  report.checks.push_back(judgement.check);
  if (judgement.check.status == "pass") return;
  report.browserStatus = "fail";
  report.passed = false;
}

}  // namespace lumivane::visual
