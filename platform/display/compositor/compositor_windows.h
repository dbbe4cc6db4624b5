// What every compositor's window source does alike: the program's own screen
// stays the X11 display's, and waiting for events waits on the X11 display
// and on what the compositor sends at once, handing on the windows it said
// were gone. Listing, queries and activation are the subclasses'.
#pragma once

#include "display/display.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace veltrane::platform {

// Whether the descriptor has something to read right now.
bool readable_now(int fd);

class CompositorWindows : public Display {
public:
    // The screen stays the X11 display's, at the size it found room for.
    void wrap(std::unique_ptr<Display> x11);

    void set_screen_identity(std::u16string_view class_name, std::u16string_view title) override
    {
        x11_->set_screen_identity(class_name, title);
    }
    void set_screen_icon(const std::vector<cairo_surface_t*>& images) override { x11_->set_screen_icon(images); }
    void show_screen() override { x11_->show_screen(); }
    cairo_surface_t* surface() override { return x11_->surface(); }
    void present(const Region& damage) override { x11_->present(damage); }
    std::optional<DisplayEvent> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    void set_wake_descriptors(std::vector<pollfd> descriptors) override;
    DWORD now() const override { return x11_->now(); }
    UINT double_click_time() const override { return x11_->double_click_time(); }
    bool screen_focused() const override { return x11_->screen_focused(); }
    RECT to_desktop(const RECT& rect) override { return x11_->to_desktop(rect); }
    void activate_screen() override { x11_->activate_screen(); }

protected:
    // The descriptor the compositor's news comes in by; -1 while there is
    // none worth waiting on.
    virtual int compositor_descriptor() const = 0;
    // Takes in what the compositor has sent, without waiting for more.
    virtual void take_in_what_came() = 0;

    Display& x11() const { return *x11_; }
    const std::vector<pollfd>& wake_descriptors() const { return wake_; }
    // The window is reported gone by the next wait for events.
    void report_gone(uint64_t name) { gone_.push_back(name); }

private:
    std::unique_ptr<Display> x11_;
    std::vector<pollfd> wake_; // the program's own descriptors
    std::deque<uint64_t> gone_;
};

// Makes a Source and, once its connect() reaches the compositor, puts the X11
// display x11 inside it; false, with x11 left as it was, when it does not.
template <typename Source, typename... Args>
bool use_compositor_windows(std::unique_ptr<Display>& x11, Args&&... args)
{
    auto windows = std::make_unique<Source>(std::forward<Args>(args)...);
    if (!windows->connect())
        return false;
    windows->wrap(std::move(x11));
    x11 = std::move(windows);
    return true;
}

} // namespace veltrane::platform
