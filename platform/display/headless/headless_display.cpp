// The headless display: an in-memory screen, scripted input and placed
// windows of other programs, all deterministic.
#include "display/headless/headless_display.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace veltrane::platform {

// Models a whole desktop in memory. One vector, topmost first, holds the placed windows and a
// single kOwnScreen entry; raising anything is a move within it. The constructor adds that entry
// and no method drops it, so show_screen and activate_screen use their search result unchecked.
// Input runs through one queue: push stamps and appends, next_event takes from the front, and the
// activate methods push a focus event when the screen's focus changes.
HeadlessDisplay::HeadlessDisplay()
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenSize.cx, kScreenSize.cy))
{
    CairoContext cr(cairo_create(surface_.get()));
    cairo_set_source_rgb(cr.get(), 58 / 255.0, 110 / 255.0, 165 / 255.0);
    cairo_paint(cr.get());
    stacking_.push_back(ForeignWindow { kOwnScreen });
}

void HeadlessDisplay::set_screen_identity(std::u16string_view class_name, std::u16string_view title)
{
    screen_class_ = class_name;
    screen_title_ = title;
}

void HeadlessDisplay::set_screen_icon(const std::vector<cairo_surface_t*>& images)
{
    screen_icon_sizes_.clear();
    for (cairo_surface_t* image : images)
        screen_icon_sizes_.push_back(SIZE { cairo_image_surface_get_width(image), cairo_image_surface_get_height(image) });
}

// A newly shown screen comes up on top of the other programs' windows, as a
// newly mapped window does on a desktop.
void HeadlessDisplay::show_screen()
{
    // A second call must not raise the screen again; activate_screen does that.
    if (screen_shown_)
        return;
    screen_shown_ = true;
    auto found = std::find_if(stacking_.begin(), stacking_.end(), [](const ForeignWindow& w) { return w.id == kOwnScreen; });
    // The windows above slide down one place in unchanged order: A, B, screen becomes screen, A,
    // B.
    std::rotate(stacking_.begin(), found, found + 1);
}

void HeadlessDisplay::present(const Region& damage)
{
    cairo_surface_flush(surface_.get());
    ++presents_;
}

std::optional<DisplayEvent> HeadlessDisplay::next_event(std::optional<std::chrono::milliseconds> timeout)
{
    // A zero timeout is a plain poll: it skips this branch, leaves the clock alone and returns
    // nothing below. With 250 and the clock at 1000, the clock becomes 1250.
    if (events_.empty() && timeout && timeout->count() > 0) {
        // Nobody waits in a headless run: time jumps to the next timer.
        clock_ += static_cast<DWORD>(timeout->count());
        return std::nullopt;
    }
    if (events_.empty() && !timeout) {
        if (!starved_ || !starved_()) {
            std::fputs("headless display: the program waits for input that will never come; ending it\n", stderr);
            DisplayEvent lost;
            lost.kind = DisplayEvent::Kind::Lost;
            lost.time = clock_;
            return lost;
        }
    }
    // Still empty here after a poll, or when the starved handler returned true without queuing
    // anything.
    if (events_.empty())
        return std::nullopt;
    DisplayEvent event = events_.front();
    events_.pop_front();
    return event;
}

void HeadlessDisplay::push(DisplayEvent event)
{
    // Zero means unstamped. The time is fixed on queuing, so advancing the clock before delivery
    // does not change it.
    if (!event.time)
        event.time = clock_;
    events_.push_back(event);
}

// Leaves out what was not asked for, as a real desktop's listing does, so
// that the tests see a caller that relies on it.
std::vector<ForeignWindow> HeadlessDisplay::list_windows(WindowFields fields)
{
    // A copy, so the fields blanked below stay intact in the placed windows.
    std::vector<ForeignWindow> listing = stacking_;
    for (ForeignWindow& window : listing) {
        if (fields == WindowFields::Walk) {
            window.class_name.reset();
        } else {
            window.owner = 0;
            window.process_id.reset();
        }
    }
    return listing;
}

std::optional<ForeignWindow> HeadlessDisplay::query_window(uint64_t id)
{
    for (const ForeignWindow& window : stacking_) {
        if (window.id == id && id != kOwnScreen)
            return window;
    }
    return std::nullopt;
}

bool HeadlessDisplay::activate_window(uint64_t id)
{
    auto found = std::find_if(stacking_.begin(), stacking_.end(), [&](const ForeignWindow& w) { return w.id == id; });
    if (found == stacking_.end() || id == kOwnScreen)
        return false;
    ForeignWindow moved = *found;
    stacking_.erase(found);
    stacking_.insert(stacking_.begin(), moved);
    // The flag changes at once, the event waits in the queue. Activating two windows in a row
    // queues only one FocusOut.
    if (screen_focused_) {
        screen_focused_ = false;
        DisplayEvent event;
        event.kind = DisplayEvent::Kind::FocusOut;
        push(event);
    }
    return true;
}

void HeadlessDisplay::activate_screen()
{
    auto found = std::find_if(stacking_.begin(), stacking_.end(), [](const ForeignWindow& w) { return w.id == kOwnScreen; });
    ForeignWindow screen = *found;
    stacking_.erase(found);
    stacking_.insert(stacking_.begin(), screen);
    if (!screen_focused_) {
        screen_focused_ = true;
        DisplayEvent event;
        event.kind = DisplayEvent::Kind::FocusIn;
        push(event);
    }
}

void HeadlessDisplay::forget_process(uint32_t process_id)
{
    clients_.erase(process_id);
    // A window placed without a process id equals no number, so it stays.
    std::erase_if(stacking_, [&](const ForeignWindow& w) { return w.id != kOwnScreen && w.process_id == process_id; });
}

bool HeadlessDisplay::is_client_process(uint32_t process_id)
{
    return process_id == static_cast<uint32_t>(getpid()) || clients_.contains(process_id);
}

uint64_t HeadlessDisplay::place_window(ForeignWindow window, size_t count)
{
    // In one move, so that a test can place as many as a client may have.
    std::vector<ForeignWindow> placed(count, window);
    // Numbered from the bottom up, so the topmost gets the highest id: with next_id_ at 5 and a
    // count of 3, the ids from the top are 7, 6, 5 and 7 is returned.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        it->id = next_id_++;
    stacking_.insert(stacking_.begin(), placed.begin(), placed.end());
    return stacking_.front().id;
}

bool HeadlessDisplay::remove_window(uint64_t id)
{
    return std::erase_if(stacking_, [&](const ForeignWindow& w) { return w.id == id && id != kOwnScreen; }) > 0;
}

// The pointer leads into the stacking vector, so placing, removing or activating a window can
// invalidate it.
ForeignWindow* HeadlessDisplay::window(uint64_t id)
{
    for (ForeignWindow& window : stacking_) {
        if (window.id == id && id != kOwnScreen)
            return &window;
    }
    return nullptr;
}

} // namespace veltrane::platform
