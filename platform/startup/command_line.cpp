// The start-up code's own options: help and version, answered without a
// display; every other option is refused with the usage.
#include "startup/command_line.h"

#include <string_view>

#ifndef VELTRANE_VERSION
#error "VELTRANE_VERSION must be defined by the build"
#endif

namespace veltrane::platform {

// Turns the arguments into a single choice, and writes the help and version texts to a stream the
// caller picks. read_command_line scans from the left, and the first argument that decides ends
// the scan: "--help --bogus" shows the help, "--bogus --help" is refused. main acts on the choice
// before it opens a display, and after a refusal prints the usage to standard error.
CommandLineChoice read_command_line(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Must be tested before the check for a leading dash, which would refuse it. What follows
        // is not looked at, so "-- --help" starts the program.
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
            return { CommandLineAction::ShowHelp };
        if (argument == "--version")
            return { CommandLineAction::ShowVersion };
        // A lone "-" is no option; words are left to the program, which ignores them.
        if (argument.size() > 1 && argument.front() == '-')
            return { CommandLineAction::RefuseOption, argv[i] };
    }
    // The defaults stand: Run, with no refused option. No arguments at all end here too.
    return {};
}

// A failed write is not reported here; for help, main finds it by flushing standard output and
// testing its error flag.
void print_usage(std::FILE* out)
{
    std::fputs(
        "Usage: veltrane [--help | --version]\n"
        "\n"
        "Shows the running applications (the desktop's visible, titled windows) or\n"
        "the running processes, brings an application to the front, or ends the\n"
        "process behind a row. Only one copy runs on a display: starting another\n"
        "brings the first forward.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Using it:\n"
        "  Tools menu     Switch To, End Process / Application (no confirmation), Exit\n"
        "  View menu      Refresh, Applications, Processes\n"
        "  double click   on an application: switch to it\n"
        "  Up, Down, Home, End, Page Up, Page Down   move the selection\n"
        "  a letter       in the list: select the next row that begins with it\n"
        "  F10 or Alt     open the menus: arrows and Enter choose, as does an\n"
        "                 item's first letter; Esc closes\n"
        "  Ctrl+A         the About box\n"
        "  Ctrl+Q         close Veltrane\n"
        "\n"
        "The display:\n"
        "  DISPLAY                    the X server to show on (an X11 desktop, or\n"
        "                             XWayland under a Wayland desktop)\n"
        "  VELTRANE_DISPLAY=headless  run on an in-memory screen instead, until the\n"
        "                             program first waits for input, then close it\n"
        "  VELTRANE_SCREENSHOT=FILE   with the in-memory screen: leave a PNG of it\n"
        "\n"
        "Exit status: 0 when closed, 1 when no display could be opened, 2 for an\n"
        "unknown option.\n",
        out);
}

void print_version(std::FILE* out)
{
    // Adjacent literals are joined at compile time, so VELTRANE_VERSION must expand to a string
    // literal.
    std::fputs("veltrane " VELTRANE_VERSION "\n", out);
}

} // namespace veltrane::platform
