// The real binary's own options, answered before any display is opened:
// help and version succeed on a machine without a display, anything else
// that looks like an option is refused with the usage.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace veltrane::tests;

namespace {

// Runs the built program as a child process and checks how it answers its command line, by exit
// status and by what lands on each output stream. Most tests go through run_program_with, which
// returns everything in this struct. The status stays -1 unless the child exits by itself in time,
// so a hang or a death by signal cannot match an expected 0, 1 or 2.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with no DISPLAY (and no VELTRANE_ variables): whatever
// needs a display fails there with status 1.
Outcome run_program_with(const std::vector<std::string>& arguments)
{
    ScratchDir scratch;
    ChildProcess::Options options;
    options.capture_stdout = true;
    // Standard error goes to a file of its own, so a test can tell which stream a text came from.
    // The file is read after the wait and before scratch goes out of scope.
    options.output_file = scratch.path() / "stderr";
    options.unset = { "WAYLAND_DISPLAY" };
    std::vector<std::string> argv { VELTRANE_BINARY };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess program(argv, options);
    Outcome run;
    // Standard output is read to its end before the wait. Each line gets its newline back, so the
    // version test can compare the whole text exactly.
    while (std::optional<std::string> line = program.read_line(10s))
        run.out += *line + "\n";
    std::optional<int> status = program.wait_for_exit(10s);
    run.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    run.err = read_file(scratch.path() / "stderr");
    return run;
}

TEST(CommandLine, WithoutAnOptionTheProgramNeedsADisplay)
{
    Outcome run = run_program_with({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("needs an X display"), std::string::npos) << run.err;
}

TEST(CommandLine, HelpShowsUsageKeysAndTheDisplayWithoutOne)
{
    for (const char* option : { "--help", "-h" }) {
        SCOPED_TRACE(option);
        Outcome run = run_program_with({ option });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        for (const char* part : { "Usage: veltrane", "--version", "Ctrl+A", "Ctrl+Q", "DISPLAY", "VELTRANE_DISPLAY=headless" })
            EXPECT_NE(run.out.find(part), std::string::npos) << "help lacks " << part << ":\n" << run.out;
    }
}

TEST(CommandLine, VersionPrintsTheVersionWithoutADisplay)
{
    Outcome run = run_program_with({ "--version" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "veltrane " VELTRANE_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// The About box's "Version 1.1" is the version's first two numbers.
TEST(CommandLine, VersionAgreesWithTheAboutBox)
{
    std::ifstream script(VELTRANE_SOURCE_DIR "/resources/veltrane.rc");
    std::stringstream text;
    text << script.rdbuf();
    std::string rc = text.str();
    size_t at = rc.find("vlt Version ");
    ASSERT_NE(at, std::string::npos);
    std::string shown = rc.substr(at + 12, rc.find('"', at) - at - 12);
    // The added dot makes the match end at a whole number: with "1.1" shown, the first four
    // characters must be "1.1.", so a version 1.10.0 does not pass.
    EXPECT_EQ(std::string(VELTRANE_VERSION).substr(0, shown.size() + 1), shown + ".");
}

TEST(CommandLine, UnknownOptionPrintsUsageToStandardErrorAndExitsTwo)
{
    // The refused option is last in each list, because the checks below look for arguments.back()
    // in the message.
    for (std::vector<std::string> arguments : { std::vector<std::string> { "--frobnicate" }, { "-x" }, { "word", "--help=yes" } }) {
        SCOPED_TRACE(arguments.back());
        Outcome run = run_program_with(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("unknown option " + arguments.back()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: veltrane"), std::string::npos) << run.err;
    }
}

TEST(CommandLine, HelpThatCannotBeWrittenFails)
{
    // Writes to /dev/full fail with a full-disk error, so the help text is lost and the program
    // has to report that in its status.
    std::string command = std::string("'") + VELTRANE_BINARY + "' --help >/dev/full 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
