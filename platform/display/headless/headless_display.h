// The headless display: the screen is an image in memory, input comes from
// the test, and the other programs' windows are the ones the test places.
#pragma once

#include "display/display.h"

#include <deque>
#include <functional>
#include <unordered_set>

namespace veltrane::platform {

class HeadlessDisplay final : public Display {
public:
    HeadlessDisplay();

    void set_screen_identity(std::u16string_view class_name, std::u16string_view title) override;
    void set_screen_icon(const std::vector<cairo_surface_t*>& images) override;
    void show_screen() override;
    cairo_surface_t* surface() override { return surface_.get(); }
    void present(const Region& damage) override;
    std::optional<DisplayEvent> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    DWORD now() const override { return clock_; }
    UINT double_click_time() const override { return 500; }
    bool screen_focused() const override { return screen_focused_; }
    std::vector<ForeignWindow> list_windows(WindowFields fields) override;
    std::optional<ForeignWindow> query_window(uint64_t id) override;
    bool activate_window(uint64_t id) override;
    void activate_screen() override;
    // Drops the windows of a process that has ended, as a desktop would.
    void forget_process(uint32_t process_id);
    // Our own process and the ones the test connected.
    bool is_client_process(uint32_t process_id) override;

    // What the test does.
    void push(DisplayEvent event);
    void advance_clock(DWORD milliseconds) { clock_ += milliseconds; }
    uint64_t place_window(ForeignWindow window, size_t count = 1); // on top; returns the topmost's id
    bool remove_window(uint64_t id);
    ForeignWindow* window(uint64_t id);
    // The process holds a connection to the display from now on, until it ends.
    void connect_client(uint32_t process_id) { clients_.insert(process_id); }
    std::u16string_view screen_class() const { return screen_class_; }
    std::u16string_view screen_title() const { return screen_title_; }
    const std::vector<SIZE>& screen_icon_sizes() const { return screen_icon_sizes_; }
    bool screen_shown() const { return screen_shown_; }
    int present_count() const { return presents_; }
    // Called when the program waits for input and none is queued; it may
    // queue some. Returning false means nothing more will come.
    void set_starved_handler(std::function<bool()> handler) { starved_ = std::move(handler); }

private:
    CairoSurface surface_;
    std::deque<DisplayEvent> events_;
    DWORD clock_ = 1000;
    // Other programs' windows with our screen among them, topmost first.
    std::vector<ForeignWindow> stacking_;
    std::unordered_set<uint32_t> clients_;
    uint64_t next_id_ = 1;
    bool screen_focused_ = true;
    bool screen_shown_ = false;
    std::u16string screen_class_;
    std::u16string screen_title_;
    std::vector<SIZE> screen_icon_sizes_;
    int presents_ = 0;
    std::function<bool()> starved_;
};

} // namespace veltrane::platform
