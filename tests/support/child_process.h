// The one way tests start programs: a child process the test owns, ended
// and reaped when its owner goes, with the scratch directory and probe
// binaries the process tests start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks condition every few milliseconds until it holds or time runs out.
bool eventually(const std::function<bool()>& condition, Clock::duration timeout = 5s);

// Whether a child's wait status says it ended on the SIGTERM that End sends
// first, which the test processes obey.
bool ended_when_asked(std::optional<int> status);

// The program's path on PATH, or nothing when it is not installed.
std::optional<std::filesystem::path> find_program(const std::string& name);

// The whole of a text file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "vlt-test-");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // A copy of a small long-running binary (sleep) named file_name.
    std::filesystem::path copy_probe(const std::string& file_name) const;

private:
    std::filesystem::path path_;
};

// A distinctive file name: prefix followed by random hex digits.
std::string unique_name(const std::string& prefix);

// A child the test started. It is ours and unreaped until it is waited for,
// so its pid cannot go to another process meanwhile and signalling it is
// always safe. The owner going ends it (SIGTERM, then SIGKILL) and reaps it.
class ChildProcess {
public:
    struct Options {
        std::map<std::string, std::string> environment;   // added to a clean copy of ours
        std::vector<std::string> unset;                   // taken out of it
        bool capture_stdout = false;                      // for read_line
        std::optional<std::filesystem::path> output_file; // stdout (unless captured) and stderr
        int pass_fd = -1;                                 // given to the child as fd 3
    };

    // argv[0] is a path or a name looked up on PATH. Returns once the child
    // runs the program; started() is false when it could not.
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    // A probe: `executable 1000`, sleeping for a long while. Throws when it
    // cannot be started.
    explicit ChildProcess(const std::filesystem::path& executable);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True while the child has not ended.
    bool alive();
    // The wait status once the child has ended (and is reaped), else nothing.
    std::optional<int> wait_for_exit(Clock::duration timeout);
    // Reaps the child and returns its wait status.
    int wait();
    // SIGKILL to our own child, then reaps it.
    int kill_and_wait();
    // SIGTERM, a short wait, then SIGKILL; reaps the child.
    void stop();
    // One line of captured output, or nothing when none came in time.
    std::optional<std::string> read_line(Clock::duration timeout);

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// One line from fd, with what came after it kept in buffered; nothing when
// none came in time or the other end closed first.
std::optional<std::string> read_line_from(int fd, std::string& buffered, Clock::duration timeout);

struct CommandResult {
    int status = -1; // exit status, -1 when it did not end in time
    std::string output;
};
// Runs a command to its end and keeps what it wrote on stdout; errors, when
// given, takes what it writes on stderr.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {}, Clock::duration timeout = 10s,
                          const std::optional<std::filesystem::path>& errors = std::nullopt);

} // namespace veltrane::tests
