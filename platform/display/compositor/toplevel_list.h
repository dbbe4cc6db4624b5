// What the Wayland window lists a compositor offers its task bars have in
// common: a connection kept open whose descriptor wakes the program, windows
// that count once their first properties are complete, and each XWayland
// window listed once, beside the X11 display that keeps showing the
// program's own screen. The protocols differ in how they name, describe and
// activate a window; those parts are the subclasses'.
#pragma once

#include "display/compositor/compositor_windows.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct wl_display;

namespace veltrane::platform {

struct CompositorWindow {
    uint64_t name = 0;
    std::string title;
    std::string app_id;
    uint64_t parent = 0; // the parent's name, 0 for none
    bool tool_window = false;
    std::optional<uint32_t> pid; // the compositor's word, where it gives one
    bool ready = false;          // its first properties are complete
    uint64_t first_listed = 0;   // clock ticks after boot when it was announced
};

// What came for a window since the compositor last said its properties were
// done, in the protocols that batch them.
struct PendingProperties {
    std::optional<std::string> title;
    std::optional<std::string> app_id;
    std::optional<uint64_t> parent;
};

class ToplevelList : public CompositorWindows {
public:
    explicit ToplevelList(wl_display* connection) : wl_(connection) {}
    ~ToplevelList() override;

    void set_screen_identity(std::u16string_view class_name, std::u16string_view title) override;
    std::vector<ForeignWindow> list_windows(WindowFields fields) override;
    std::optional<ForeignWindow> query_window(uint64_t id) override;
    bool activate_window(uint64_t id) override;
    bool is_client_process(uint32_t process_id) override;

protected:
    // Asks the compositor to focus the window.
    virtual bool activate(uint64_t name) = 0;
    // Whether the process the compositor named for a native window is that
    // window's client; none is without a way to tell.
    virtual bool is_native_client(uint32_t pid, const CompositorWindow& window) { return false; }
    // The title an XWayland window's X window has: the one the compositor
    // shows, unless it marks titles its own way.
    virtual std::string title_on_x(const CompositorWindow& window) const { return window.title; }

    wl_display* connection() const { return wl_; }
    // Waits for the compositor's answer to everything asked so far.
    bool catch_up();
    CompositorWindow& add();
    CompositorWindow* find(uint64_t name);
    // The window is gone: reported so, and no longer anyone's parent.
    void remove(uint64_t name);
    // The compositor said done: what was pending holds from now on, and the
    // window counts.
    void take_done(uint64_t name, PendingProperties& pending);

private:
    struct NamedByX {};
    using Namer = std::variant<uint64_t, NamedByX>; // a native window's name, or the X side

    int compositor_descriptor() const override;
    void take_in_what_came() override;
    bool is_own(const CompositorWindow& window) const;
    std::vector<ForeignWindow> merged(std::vector<ForeignWindow> from_x, WindowFields fields);

    wl_display* wl_;
    // In the order the compositor announced them.
    std::deque<CompositorWindow> windows_;
    // Names with the top bit set, never handed on; the X11 display's names
    // never reach that bit.
    uint64_t next_name_ = (uint64_t { 1 } << 63) | 1;
    // A compositor that once failed to answer in time is not waited for again.
    bool answers_ = true;
    std::string own_class_;
    std::string own_title_;
    std::unordered_map<uint32_t, Namer> namers_;
};

} // namespace veltrane::platform
