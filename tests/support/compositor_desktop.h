// What the Wayland desktops of the end-to-end tests share: a runtime folder
// and a home for the desktop's user, the environment its clients are given,
// and the programs a test runs on it as that user.
#pragma once

#include "support/child_process.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef VELTRANE_WAYLAND_TEST_CLIENT
#define VELTRANE_WAYLAND_TEST_CLIENT "" // built only with the Wayland window source
#endif

namespace veltrane::tests {

// A run of the native test client.
struct WaylandClient {
    std::unique_ptr<ChildProcess> process;
    pid_t serving = 0; // the process that keeps the connection, by its own reckoning
};

class CompositorDesktop {
public:
    // The desktop runs as user, or as the test's own user without one.
    CompositorDesktop(const std::string& prefix, std::optional<uid_t> user);
    CompositorDesktop(const CompositorDesktop&) = delete;
    CompositorDesktop& operator=(const CompositorDesktop&) = delete;

    // What a client of this desktop is given besides a clean environment.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    // argv run as the desktop's user, with its environment and extra.
    std::vector<std::string> as_user(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extra = {}) const;
    // A copy of program that the desktop's user may run: the build folder
    // may be closed to other users.
    std::string runnable(const std::string& program) const;
    // A folder the desktop's user may write in.
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& runtime() const { return runtime_; }

    // The native test client with the windows given ("TITLE" or "TITLE,APP_ID").
    std::optional<WaylandClient> start_native(const std::vector<std::string>& arguments);
    // A long sleep, as the desktop's user.
    std::unique_ptr<ChildProcess> start_probe();

protected:
    // Hands the runtime folder and the home to the desktop's user: only
    // inside the test's namespace, since the fixture is made outside it too,
    // where without root there is no other user to give to.
    void give_folders_to_user();
    void set_environment(std::map<std::string, std::string> environment) { environment_ = std::move(environment); }

private:
    ScratchDir base_; // the runtime folder and the user's home, both the user's
    std::optional<uid_t> user_;
    std::filesystem::path runtime_;
    std::filesystem::path home_;
    std::map<std::string, std::string> environment_;
};

} // namespace veltrane::tests
