// A virtual X server (Xvfb) a test starts for itself on a free display, and
// optionally a window manager (openbox) on it; both end with the object.
#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::tests {

// True when program is found on PATH.
bool installed(const std::string& program);

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb with a 24-bit screen of size ("WxH") and the given extra
    // options; returns once it accepts connections. False when it did not
    // start. Its output goes to log, or nowhere.
    bool start(const std::vector<std::string>& options = {}, const std::optional<std::filesystem::path>& log = {},
               const std::string& size = "1024x768");
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }
    // After a start that failed: how the server behaved.
    const std::string& failure() const { return failure_; }
    // True while the server has not ended.
    bool running() { return server_ && server_->alive(); }

    // Starts openbox on the display, with the given configuration file or
    // its own; false when it could not be started. The caller waits for it
    // to take over (it sets _NET_SUPPORTING_WM_CHECK).
    bool start_window_manager(const std::optional<std::filesystem::path>& log = {},
                              const std::optional<std::filesystem::path>& config = {});
    bool has_window_manager() const { return window_manager_ != nullptr; }

    // Ends the server (and the window manager), as a crash or a logout would.
    void stop();

private:
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> window_manager_;
    std::string name_;
    std::string failure_;
};

} // namespace veltrane::tests
