#include "command_line.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/build_version.hpp"

namespace lumivane::tooloptions {

namespace {

constexpr const char* kUnknownOption = "unknown option";
constexpr const char* kUnexpectedOperand = "unexpected operand";
constexpr const char* kMoreInformation = "Run with --help for more information.";

// What CLI11 could not place, each named as what it is: "-x" and "--x" are
// options the tool does not have, anything else an operand it does not take.
void sayUnplaced(const CLI::App& app, const std::vector<std::string>& unplaced) {
  for (const std::string& arg : unplaced) {
    const bool option = arg.size() > 1 && arg.front() == '-';
    const std::string shown = option ? arg.substr(0, arg.find('=')) : arg;
    std::fprintf(stderr, "%s: %s %s\n", app.get_name().c_str(), option ? kUnknownOption : kUnexpectedOperand,
                 shown.c_str());
  }
  std::fprintf(stderr, "%s\n", kMoreInformation);
}

// A usage line that shows what a tool needs: its required options, with
// their values, ahead of "[OPTIONS]" (CLI11 hides them in "[OPTIONS]").
class NeedsFirst : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string out = get_label("Usage") + ": " + name;
    bool optional = false;
    for (const CLI::Option* opt : app->get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
      if (!opt->get_required()) {
        optional = true;
        continue;
      }
      out += " " + opt->get_name();
      if (opt->get_type_size() != 0) out += " " + opt->get_type_name();
    }
    if (optional) out += " [" + get_label("OPTIONS") + "]";
    for (const CLI::Option* opt : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
      out += " " + make_option_usage(opt);
    }
    return out + "\n";
  }
};

}  // namespace

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, int refused) {
  app.formatter(std::make_shared<NeedsFirst>());
  app.set_version_flag("--version", app.get_name() + " " + std::string(platform::buildVersion()),
                       "Print the program's name and version, and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11 checks what is required before it looks at what it could not
    // place; what it could not place is still held, so name that first.
    if (app.remaining_size() > 0) {
      sayUnplaced(app, app.remaining());
    } else {
      app.exit(e);
    }
    return refused;
  }
  return std::nullopt;
}

}  // namespace lumivane::tooloptions
