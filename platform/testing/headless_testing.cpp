// Test driving of the platform on the headless display.
#include "testing/headless_testing.h"

#include "controls/system_classes.h"
#include "dialogs/dialog.h"
#include "dialogs/modal.h"
#include "gdi/gdi_objects.h"
#include "process/process_events.h"
#include "testing/process_doubles.h"
#include "testing/shell_doubles.h"
#include "window/window.h"

#include <algorithm>
#include <deque>

namespace veltrane::platform::testing {

namespace {

// Drives the platform from a queue of steps that the idle hook runs one at a time, so a test can
// act while a message loop, even a nested one, is running. A reset empties the script, installs a
// new headless display and sets the hook; input helpers then go to that display, while pixel
// helpers present pending damage before they read its surface. Script and display pointer are
// shared by all the functions here, so steps are to be queued after the reset, not before.
struct Script {
    std::deque<Step> steps;
    std::function<bool()> at_end;
};

Script& script()
{
    static Script instance;
    return instance;
}

// The idle hook. It runs at most one step a call; once the queue is empty it calls the end
// handler, which stays set and so can run at each later idle point, or else posts WM_QUIT.
bool run_next_step()
{
    Script& current = script();
    if (!current.steps.empty()) {
        // The step is taken off the queue before it runs: it may open a modal loop that comes back
        // here, and that call must find the next step, not this one again. It may also queue steps
        // or reset the script.
        Step step = std::move(current.steps.front());
        current.steps.pop_front();
        step();
        return true;
    }
    if (current.at_end)
        return current.at_end();
    PostQuitMessage(0);
    return true;
}

// Does not own the display; ownership goes to install_display. Null until the first reset.
HeadlessDisplay* installed = nullptr;

POINT centre_of(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
}

} // namespace

HeadlessDisplay& reset_platform()
{
    reset_modal_loops();
    reset_dialogs();
    reset_window_system();
    register_system_classes();
    reset_activation();
    reset_message_queue();
    reset_painting();
    reset_gdi_objects();
    forget_message_boxes();
    reset_processes();
    fail_menu_bar(false);
    // Steps and end handler left by an earlier test are dropped here.
    script() = Script {};
    auto fresh = std::make_unique<HeadlessDisplay>();
    installed = fresh.get();
    install_display(std::move(fresh));
    set_idle_hook(run_next_step);
    // Guards against adding the listener again at each reset. The listener captures nothing and
    // looks up the current display when called, so it still works after the display has been
    // replaced.
    static bool listening = false;
    if (!listening) {
        // A process that ends takes its windows with it; a real desktop
        // notices by itself, the headless one is told.
        add_process_termination_listener([](uint32_t pid) {
            if (auto* screen = has_display() ? dynamic_cast<HeadlessDisplay*>(&display()) : nullptr)
                screen->forget_process(pid);
        });
        listening = true;
    }
    return *installed;
}

// The first use does a full reset, which also throws away steps queued before it.
HeadlessDisplay& headless()
{
    if (!installed)
        reset_platform();
    return *installed;
}

void tap(int x, int y, Modifier modifiers) { platform::tap(headless(), x, y, modifiers); }
void double_tap(int x, int y) { platform::double_tap(headless(), x, y); }
void press_key(UINT virtual_key, Modifier modifiers, char32_t character)
{
    platform::press_key(headless(), virtual_key, modifiers, character);
}

void turn_wheel(int x, int y, int delta)
{
    headless().advance_clock(100);
    DisplayEvent event;
    event.kind = DisplayEvent::Kind::Wheel;
    event.x = x;
    event.y = y;
    event.wheel_delta = delta;
    headless().push(event);
}

// The centre is worked out at the time of the call, so a window that has moved since is still hit.
void tap_window(HWND window, Modifier modifiers)
{
    POINT centre = centre_of(window);
    tap(centre.x, centre.y, modifiers);
}

uint64_t place_window(const PlacedWindow& window, size_t count)
{
    ForeignWindow foreign;
    foreign.visible = window.visible;
    foreign.tool_window = window.tool_window;
    foreign.owner = window.owner;
    foreign.class_name = window.class_name;
    foreign.title = window.title;
    foreign.process_id = window.process_id;
    // Tests whether an id was given, not its value. Without one there is nothing to connect,
    // whatever process_connected says.
    if (window.process_id && window.process_connected)
        headless().connect_client(*window.process_id);
    return headless().place_window(foreign, count);
}

HWND handle_of(uint64_t placed) { return handle_for_foreign(placed); }

uint64_t topmost_window()
{
    std::vector<ForeignWindow> windows = headless().list_windows(WindowFields::Walk);
    return windows.empty() ? 0 : windows.front().id;
}

// Adds behind the steps already waiting. A step that queues more while it runs puts them after all
// of those.
void run_steps(std::vector<Step> steps)
{
    for (Step& step : steps)
        script().steps.push_back(std::move(step));
}

void then(Step step) { script().steps.push_back(std::move(step)); }

// Replaces the default WM_QUIT, so a handler used with pump_until_idle has to bring about the quit
// itself.
void at_script_end(std::function<bool()> handler) { script().at_end = std::move(handler); }

size_t steps_left() { return script().steps.size(); }

// Falling idle does not end this loop; it runs the next step. GetMessageW returns zero only for
// WM_QUIT, which the script posts by default when its steps run out.
void pump_until_idle()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {

// The screen as it stands, after what was painted has been shown.
cairo_surface_t* shown_screen()
{
    present_damage();
    cairo_surface_t* surface = headless().surface();
    // Cairo may hold back drawing; the flush is needed before the pixel memory is read directly.
    cairo_surface_flush(surface);
    return surface;
}

// Points outside the surface read as 0, the same as black, so an area that reaches past the screen
// edge counts as black there.
uint32_t pixel_of(cairo_surface_t* surface, int x, int y)
{
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Rows are stride bytes apart, which can be more than width times 4. The mask drops the top
    // byte and leaves 0xRRGGBB.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
}

} // namespace

uint32_t pixel(int x, int y) { return pixel_of(shown_screen(), x, y); }

// Right and bottom edges are left out, as usual for a RECT. The screen is presented once, before
// the loops.
int count_pixels(const RECT& area, uint32_t rgb, int tolerance)
{
    cairo_surface_t* surface = shown_screen();
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            uint32_t value = pixel_of(surface, x, y);
            // Each channel is compared by itself: with a tolerance of 24, 0x80 matches 0x68 to
            // 0x98.
            auto near = [&](int shift) { return std::abs(int((value >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= tolerance; };
            if (near(16) && near(8) && near(0))
                ++count;
        }
    }
    return count;
}

bool save_screen(const std::string& path)
{
    return cairo_surface_write_to_png(shown_screen(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

MessageLog::MessageLog(HWND window, bool default_procedure) : window_(window), default_procedure_(default_procedure)
{
    // Captures this and reads window_ for each message, so watch() takes effect on a log already
    // recording.
    MessageObserver record = [this](HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
        if (!window_ || target == window_)
            messages_.push_back(SentMessage { target, message, wParam, lParam });
    };
    if (default_procedure_)
        set_default_procedure_observer(record);
    else
        set_message_observer(record);
}

// The observer points at this object, so it has to be unset, in the same slot the constructor
// chose, before the messages go.
MessageLog::~MessageLog()
{
    if (default_procedure_)
        set_default_procedure_observer(nullptr);
    else
        set_message_observer(nullptr);
}

// Keeps order and repeats.
std::vector<UINT> MessageLog::numbers(std::initializer_list<UINT> ignored) const
{
    std::vector<UINT> result;
    for (const SentMessage& sent : messages_) {
        if (std::find(ignored.begin(), ignored.end(), sent.message) == ignored.end())
            result.push_back(sent.message);
    }
    return result;
}

bool MessageLog::contains(UINT message, WPARAM wParam) const
{
    for (const SentMessage& sent : messages_) {
        if (sent.message == message && sent.wParam == wParam)
            return true;
    }
    return false;
}

const std::vector<ShownMessageBox>& boxes_shown() { return message_boxes_shown(); }

// The list of boxes shown also holds closed ones, so a box counts only if its window is among the
// running modal dialogs. Those are searched from the innermost outwards, and dialogs that are no
// message box are passed over.
std::optional<ShownMessageBox> open_box()
{
    std::vector<HWND> running = running_modal_dialogs();
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        for (const ShownMessageBox& box : message_boxes_shown()) {
            if (box.window == *it)
                return box;
        }
    }
    return std::nullopt;
}

// Does nothing when no box is running.
void press_ok()
{
    std::optional<ShownMessageBox> box = open_box();
    if (box)
        tap_window(box->ok_button);
}

} // namespace veltrane::platform::testing
