// Processes a test starts for itself, from copies of a small binary under
// names it chooses, and the scratch directory that holds the copies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace veltrane::tests {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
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

// A child running `executable 1000` (sleep for a long while). The child is
// ours and unreaped until wait() or the destructor, so its pid cannot go to
// another process meanwhile and killing it is always safe.
class ChildProcess {
public:
    // Returns once the child has replaced itself with executable.
    explicit ChildProcess(const std::filesystem::path& executable);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True while the child has not ended.
    bool alive();
    // Reaps the child and returns its wait status.
    int wait();
    // SIGKILL to our own child, then reaps it.
    int kill_and_wait();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace veltrane::tests
