// A headless sway for the end-to-end tests, with XWayland, run inside the
// test's own namespaces under a throwaway user (sway will not run as root),
// and the programs a test starts on it under the same user.
#pragma once

#include "support/compositor_desktop.h"
#include "support/e2e_json.h"

#include <memory>
#include <string>
#include <vector>

namespace veltrane::tests {

class SwayDesktop : public CompositorDesktop {
public:
    SwayDesktop();
    ~SwayDesktop();

    // Starts sway with one 1280x800 output and waits until it runs its
    // start-up command; false with why_not when it cannot. Its clients get
    // WAYLAND_DISPLAY, DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR.
    bool start(std::string& why_not);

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
    std::unique_ptr<ChildProcess> sway_;
};

// Why the machine cannot run the sway tests, or empty when it can.
std::string sway_tools_missing();

} // namespace veltrane::tests
