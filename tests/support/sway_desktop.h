// A headless sway for the end-to-end tests, with XWayland, run inside the
// test's own namespaces under a throwaway user (sway will not run as root),
// and the programs a test starts on it under the same user.
#pragma once

#include "support/child_process.h"
#include "support/e2e_json.h"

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

class SwayDesktop {
public:
    SwayDesktop();
    ~SwayDesktop();
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    // Starts sway with one 1280x800 output and waits until it runs its
    // start-up command; false with why_not when it cannot.
    bool start(std::string& why_not);
    // What a client of this desktop is given besides a clean environment:
    // WAYLAND_DISPLAY, DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR.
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

    // The views of sway's tree (get_tree), each with its con id, title and focus.
    struct View {
        long long con_id = 0;
        std::string title;
        bool focused = false;
    };
    std::vector<View> views();
    std::string focused_title();
    std::string log() const;

private:
    ScratchDir base_; // the runtime folder and the user's home, both the user's
    std::filesystem::path runtime_;
    std::filesystem::path home_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<ChildProcess> sway_;
};

// Why the machine cannot run the sway tests, or empty when it can.
std::string sway_tools_missing();

} // namespace veltrane::tests
