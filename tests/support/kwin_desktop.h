// A KWin session for the end-to-end tests: kwin_wayland on a virtual output
// with XWayland, on a D-Bus session bus of its own, inside the test's own
// namespaces. KWin runs as the test's user, as do the program and the
// clients beside it: KWin reads a client's executable from /proc, which it
// may only do for its own user's processes.
#pragma once

#include "support/compositor_desktop.h"

#include <memory>
#include <string>

namespace veltrane::tests {

class KwinDesktop : public CompositorDesktop {
public:
    KwinDesktop();
    ~KwinDesktop();

    // Puts the program's desktop entry, as the package installs it but
    // naming program, where KWin looks for the user's entries: KWin hands
    // its window list only to a program an entry so names. Before start().
    void install_desktop_entry(const std::string& program);
    // Starts KWin with one 1280x800 output and waits until it runs its
    // start-up command; false with why_not when it cannot. Its clients get
    // WAYLAND_DISPLAY, DISPLAY and the session's bus.
    bool start(std::string& why_not);

    // The caption of the window KWin last made active, as a script inside
    // KWin tells it; empty before it has told any.
    std::string active_title() const;
    std::string log() const;

private:
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> kwin_;
};

// Why the machine cannot run the KWin tests, or empty when it can.
std::string kwin_tools_missing();

} // namespace veltrane::tests
