// The observer of a small fixed round fed a sequence of adapter messages,
// one per line of the input. Every message is judged without harm; a refused
// one changes nothing but the problem list, an accepted one adds no problem.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "lumivane/observer/observer.hpp"
#include "support/observer_state.hpp"

namespace {

// Two saved events (numbers in several spellings, nested values) and the
// two controls, as the observer's own tests use them.
lumivane::Work fixedWork() {
  lumivane::Work w;
  w.scenario.schema = 1;
  w.scenario.profile.name = "desktop";
  w.scenario.profile.width = 1280;
  w.scenario.profile.height = 720;
  w.scenario.profile.currency = "EUR";
  w.scenario.profile.language = "en";
  w.scenario.profile.actions = std::vector<std::string>{"skip", "turbo"};
  w.scenario.events =
      std::vector<releaseqa::Event>{{0, "reveal", std::string(64, 'a')}, {1, "finalWin", std::string(64, 'b')}};
  w.book.bytes = R"({"id":7,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal","board":[1,2.5,{"x":-0}]},)"
                 R"( {"index":1,"type":"finalWin","amount":150}]})";
  return w;
}

// Fewer messages than the problem cap, so every refusal stays visible.
constexpr std::size_t kMaxMessages = releaseqa::MaxObservedErrors - 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumivane::Work work = fixedWork();
  auto made = lumivane::newObserver(work);
  FUZZ_CHECK(made.has_value(), "the fixed work order has no observer");
  lumivane::observer o = std::move(*made);

  std::string_view rest = fuzz::bytes(data, size);
  for (std::size_t n = 0; n < kMaxMessages && !rest.empty(); ++n) {
    const std::size_t cut = rest.find('\n');
    const std::string_view message = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

    const std::string before = lumivane::testing::observerState(o);
    const std::size_t problemsBefore = o.result.errors.size();
    o.receive(message);
    const std::size_t problemsAfter = o.result.errors.size();
    const bool changed = lumivane::testing::observerState(o) != before;

    FUZZ_CHECK(problemsAfter <= problemsBefore + 1, "one message recorded more than one problem");
    // An adapter error is accepted and recorded as a problem by design.
    const bool adapterError = problemsAfter > problemsBefore && o.result.errors.back().starts_with("adapter: ");
    if (problemsAfter > problemsBefore && !adapterError) {
      FUZZ_CHECK(!changed, "a refused message changed the observer's state");
    }
    for (const auto& e : o.result.errors) FUZZ_CHECK(e.size() <= releaseqa::MaxObservedErrorBytes, "problem too long");

    const auto& life = o.result.lifecycle;
    FUZZ_CHECK(life.roundStarts <= 1 && life.roundEnds <= 1, "more than one round");
    FUZZ_CHECK(o.result.events.size() <= o.events.size(), "more events completed than saved");
    FUZZ_CHECK(o.result.actions.size() <= 2, "more acknowledgments than controls");
    FUZZ_CHECK(!o.result.completed || o.result.events.size() == o.events.size(), "completed before every event");
  }
  return 0;
}
