#include "command_line.hpp"

namespace lumivane::tooloptions {

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, int refused) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return refused;
  }
  return std::nullopt;
}

}  // namespace lumivane::tooloptions
