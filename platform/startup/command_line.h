// The options the start-up code answers itself, before any display is
// opened: the program proper takes none.
#pragma once

#include <cstdio>

namespace veltrane::platform {

enum class CommandLineAction {
    Run,          // no option of ours: start the program
    ShowHelp,     // --help: usage on standard output, status 0
    ShowVersion,  // --version: the version on standard output, status 0
    RefuseOption, // anything else that looks like an option: usage on standard error, status 2
};

struct CommandLineChoice {
    CommandLineAction action = CommandLineAction::Run;
    const char* refused = nullptr; // the option refused, for RefuseOption
};

CommandLineChoice read_command_line(int argc, char** argv);

void print_usage(std::FILE* out);
void print_version(std::FILE* out);

} // namespace veltrane::platform
