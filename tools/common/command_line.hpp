#pragma once
// A tool's command line parsed the one way every tool parses it.
#include <CLI/CLI.hpp>
#include <optional>

namespace lumivane::tooloptions {

// Parses the command line into `app`'s options. The exit status when there
// is nothing more to do: 0 after --help printed the usage, `refused` after a
// command line CLI11 refuses (said on standard error); nothing otherwise.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, int refused);

}  // namespace lumivane::tooloptions
