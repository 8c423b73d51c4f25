#pragma once
// A tool's command line parsed the one way every tool parses it.
#include <CLI/CLI.hpp>
#include <optional>

namespace lumivane::tooloptions {

// Parses the command line into `app`'s options, with --version added (it
// prints "<app name> <build version>"). The exit status when there is
// nothing more to do: 0 after --help or --version printed their text,
// `refused` after a command line CLI11 refuses (said on standard error);
// nothing otherwise. An option the tool does not know is named before
// anything else wrong with the line, a missing operand above all: a
// misspelt option is the thing to fix, and "work is required" hides it.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, int refused);

}  // namespace lumivane::tooloptions
