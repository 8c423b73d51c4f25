// lumivane-workorder: builds the work order that the worker reads, from a
// front-end directory, its entry page, a book and the scenario's inputs,
// selection and profile. All the work is in workorder_build; this file only
// turns options into a request. Exit status 0 on success, 2 on any refusal.
//
// With --check-book it builds nothing: it checks books (a file, a JSON Lines
// library or a folder of them, see book_check) and tells every rule each
// refused book breaks; exit status 0 when every book is accepted, 1 when one
// is refused, 2 when an input cannot be read.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "lumivane/plan/book_check.hpp"
#include "lumivane/workorder/workorder_build.hpp"

namespace {

constexpr int kRefused = 2;
constexpr int kBookRefused = 1;
constexpr const char* kProgram = "lumivane-workorder";
constexpr const char* kDocs =
    "Documentation: README.md (\"The work order\"), docs/book.md (the book and the scenario file), docs/adapter.md.";

// Writes to standard error. The kind goes between the program name and the text: "warning: " for a
// message that lets the run go on, empty for a refusal.
void report(const std::string& text, const char* kind) {
  std::fprintf(stderr, "%s: %s%s\n", kProgram, kind, text.c_str());
}

// The account on standard output, a line per book refused and a line per
// rule it breaks, then one line of totals.
int checkBooks(const std::string& path) {
  auto counts = lumivane::plan::checkBooks(path, [](const lumivane::plan::BookRefusal& refused) {
    std::fputs(lumivane::plan::accountOf(refused).c_str(), stdout);
  });
  if (!counts) {
    std::fflush(stdout);
    report(counts.error().text(), "");
    return kRefused;
  }
  std::printf("%s: %llu book%s checked, %llu refused\n", path.c_str(), static_cast<unsigned long long>(counts->books),
              counts->books == 1 ? "" : "s", static_cast<unsigned long long>(counts->refused));
  return counts->refused > 0 ? kBookRefused : 0;
}

// Everything the command line says, judged as a whole (overrides included)
// before any file is read.
struct Options {
  lumivane::workorder::Request request;
  std::string scenarioPath, output = "work.json";
  lumivane::workorder::Overrides overrides;
  std::optional<std::string> checkPath;  // --check-book: check books, build nothing
};

// The options, or the exit status when there is nothing more to do (help,
// or a refusal already said on standard error).
std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Builds a browser QA work order: lists every file of the front-end directory with its size and "
      "SHA-256, reads the book strictly, captures the scenario from the book and the given inputs, "
      "selection and profile, and writes work.json atomically.\n"
      "Inputs, selection and profile come from --scenario (a JSON object with \"inputs\", \"selection\" "
      "and \"profile\") and/or the options below; an option replaces the file's value.\n"
      "With --check-book it builds nothing and only checks books.\n" +
          std::string(kDocs),
      kProgram};

  Options opts;
  auto& request = opts.request;
  auto& o = opts.overrides;
  std::vector<std::string> digests, actions;
  std::string checkPath;
  bool reduced = false, notReduced = false;
  auto* check = app.add_option(
      "--check-book", checkPath,
      "Check books instead of building an order: FILE is one book, a JSON Lines library (*.jsonl, *.jsonl.zst) or "
      "a folder of them. Prints every rule each refused book breaks, by member path; exit status 0 when all are "
      "accepted, 1 when any is refused, 2 when an input cannot be read. Takes no other option.");
  auto* frontend = app.add_option("--frontend", request.frontendDir, "Front-end directory (required)");
  auto* entry = app.add_option("--entry", request.entry, "Entry page, relative to the front-end directory (required)");
  auto* book = app.add_option("--book", request.bookPath, "Book file (the saved round; required)");
  app.add_option("--scenario", opts.scenarioPath, "Scenario file with inputs, selection and profile");
  app.add_option("-o,--output", opts.output, "Work order to write")->capture_default_str();
  app.add_option("--exclude", request.exclude,
                 "Leave front-end files out of the listing: a shell glob matched (fnmatch) against each file's and "
                 "directory's path relative to --frontend, where * also matches /; a matching directory is left "
                 "out whole. Repeat for more patterns; none by default. The entry page must not be left out.")
      ->allow_extra_args(false);
  app.add_option("--timeout-ms", request.timeoutMs,
                 "Time budget of the browser run, " + std::to_string(lumivane::MinTimeoutMs) + " to " +
                     std::to_string(lumivane::MaxTimeoutMs))
      ->capture_default_str();

  auto* in = "Inputs";
  app.add_option("--project-id", o.projectId, "Project identity")->group(in);
  app.add_option("--game-id", o.gameId, "Game identity")->group(in);
  app.add_option("--revision", o.revision, "Revision identity")->group(in);
  app.add_option("--digest", digests,
                 "NAME=SHA256 for an input digest; NAME is source, frontend, math, art, sound, motion or animation")
      ->allow_extra_args(false)
      ->group(in);

  auto* sel = "Selection";
  app.add_option("--mode", o.mode, "Bet mode")->group(sel);
  app.add_option("--variant", o.variant, "Variant of the mode (empty for none)")->group(sel);
  app.add_option("--book-id", o.bookId, "Book id (default: the book's own id)")->group(sel);
  app.add_option("--cost-x100", o.costX100, "Cost of the bet in hundredths of the base stake")->group(sel);

  auto* prof = "Profile";
  app.add_option("--profile-name", o.profileName, "Label of the device profile")->group(prof);
  app.add_option("--width", o.width, "Viewport width (0 with height 0: the worker's default)")->group(prof);
  app.add_option("--height", o.height, "Viewport height")->group(prof);
  app.add_option("--currency", o.currency, "Currency code")->group(prof);
  app.add_option("--language", o.language, "Language tag")->group(prof);
  auto* reducedFlag = app.add_flag("--reduced-motion", reduced, "Emulate a reduced-motion preference")->group(prof);
  app.add_flag("--no-reduced-motion", notReduced, "Do not emulate a reduced-motion preference")
      ->group(prof)
      ->excludes(reducedFlag);
  app.add_option("--action", actions, "Requested control, in order (repeat the option)")
      ->allow_extra_args(false)
      ->group(prof);

  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kRefused)) return *end;

  if (check->count() > 0) {
    // Every other option belongs to building an order.
    for (const CLI::Option* opt : app.get_options()) {
      if (opt != check && opt->count() > 0 && opt->get_name() != "--help") {
        report("--check-book takes no other option (" + opt->get_name() + " given)", "");
        return kRefused;
      }
    }
    opts.checkPath = checkPath;
    return opts;
  }
  for (const CLI::Option* opt : {frontend, entry, book}) {
    if (opt->count() == 0) {
      report(opt->get_name() + " is required", "");
      return kRefused;
    }
  }
  for (const std::string& d : digests) {
    auto eq = d.find('=');
    if (eq == std::string::npos) {
      report("--digest " + d + ": expected NAME=SHA256", "");
      return kRefused;
    }
    o.digests.emplace_back(d.substr(0, eq), d.substr(eq + 1));
  }
  if (reduced) o.reducedMotion = true;
  if (notReduced) o.reducedMotion = false;
  if (!actions.empty()) o.actions = actions;
  if (auto ok = lumivane::workorder::checkOverrides(o); !ok) {
    report(ok.error().text(), "");
    return kRefused;
  }
  return opts;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane::workorder;
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Options& opts = std::get<Options>(parsed);
  if (opts.checkPath) return checkBooks(*opts.checkPath);

  Request& request = opts.request;
  if (!opts.scenarioPath.empty()) {
    auto stated = readStatedScenario(opts.scenarioPath);
    if (!stated) {
      report(stated.error().text(), "");
      return kRefused;
    }
    request.scenario = std::move(*stated);
  }
  if (auto ok = applyOverrides(request.scenario, opts.overrides); !ok) {
    report(ok.error().text(), "");
    return kRefused;
  }
  auto built = buildWork(request);
  if (!built) {
    report(built.error().text(), "");
    // A refused book is told with every rule it breaks, so that it is
    // fixed in one go rather than one refusal at a time.
    (void)lumivane::plan::checkBookFile(request.bookPath, [](const lumivane::plan::BookRefusal& refused) {
      for (const auto& rule : refused.rules) report(rule, "");
    });
    return kRefused;
  }
  for (const std::string& w : built->warnings) report(w, "warning: ");
  if (auto ok = writeWork(opts.output, built->work); !ok) {
    report(ok.error().text(), "");
    return kRefused;
  }
  return 0;
}
