// lumivane-approve: approves into a baseline the frames of the orders, or of
// the changes, a reviewer names from a report already written, without
// running anything again. Exit status 0 when every order named was
// approved, 1 when one was refused, 2 when the command line or the report
// is refused or the baseline cannot be written.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <variant>

#include "command_line.hpp"
#include "lumivane/approval/approve_report.hpp"

namespace {

constexpr const char* kProgram = "lumivane-approve";
constexpr int kApproved = 0;
constexpr int kSomeRefused = 1;
constexpr int kRefused = 2;

// Returns the status as well as printing, so that a caller can say why and leave in one statement.
int refuse(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return kRefused;
}

// Yields either a complete request or the exit status to leave with. The status is not always a
// failure: it is 0 after --help or --version.
std::variant<lumivane::approval::ApprovalRequest, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Approves into a baseline directory the frames of the orders, or of every order showing the changes, a "
      "reviewer names from a report of lumivane-run or lumivane-report, without running them again. An order is "
      "approved only when its files still match their run record (binding.run), every check but visual.baseline "
      "passes when judged again from them, and its verdict.json says the same; each refused order is named with "
      "why. Run it from the folder the report's run was made in: the work orders are read where the report "
      "names them. Exit status 0 when every order named was approved, 1 when one was refused, 2 when the "
      "command line or the report is refused or the baseline cannot be written.\n"
      "Documentation: README.md (\"Approved baselines\").",
      kProgram};
  // The options below write straight into this struct while the line is parsed, so it has to
  // outlive the parse and is complete only after it.
  lumivane::approval::ApprovalRequest r;
  app.add_option("--report", r.report, "Report directory (summary.json, orders/<name>/)")->required();
  app.add_option("--baseline", r.baseline, "Baseline directory to approve into")->required();
  // A vector option would otherwise swallow the arguments that follow it. With one value per flag,
  // "--order a b" takes only "a" and leaves "b" to be refused as an unexpected operand; two orders
  // need "--order a --order b".
  auto* orders = app.add_option("--order", r.orders, "An order to approve, by its name in the report (repeatable)")
                     ->allow_extra_args(false);
  auto* changes = app.add_option("--change", r.changes,
                                 "A change to approve, by its identity in the report's list of changes: every order "
                                 "showing it is approved (repeatable)")
                      ->allow_extra_args(false);
  auto* all = app.add_flag("--all-passing", r.allPassing,
                           "Every order of the report whose checks but visual.baseline all pass");
  // Only --all-passing stands alone; --order and --change may be given together.
  all->excludes(orders)->excludes(changes);
  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kRefused)) return *end;
  // No single selector is required, since any of the three will do, so their joint absence is
  // tested after the parse.
  if (r.orders.empty() && r.changes.empty() && !r.allPassing) {
    return refuse("nothing to approve: give --order, --change or --all-passing");
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const auto& request = std::get<lumivane::approval::ApprovalRequest>(parsed);
  // An error here concerns the request as a whole and ends with status 2; the refusal of a single
  // order arrives as a decision in the list instead.
  auto decisions = lumivane::approval::approveFromReport(request);
  if (!decisions) return refuse(decisions.error().text());
  // One refused order is enough for status 1, and later approvals do not reset it: approved,
  // refused, approved still ends with 1, with all three lines printed.
  int status = kApproved;
  for (const auto& d : *decisions) {
    if (d.approved) {
      // A note is optional for an approved order and follows the frame count after a semicolon;
      // for a refused order it is the reason.
      std::printf("approved %s: %lld frames%s%s\n", d.order.c_str(), static_cast<long long>(d.frames),
                  d.note.empty() ? "" : "; ", d.note.c_str());
    } else {
      std::printf("refused %s: %s\n", d.order.c_str(), d.note.c_str());
      status = kSomeRefused;
    }
  }
  std::fflush(stdout);
  return status;
}
