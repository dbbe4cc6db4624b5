// What tests use to drive the platform on the headless display: a fresh
// start, input, windows of other programs, a script of steps run whenever
// the message loop falls idle, the screen's pixels and the message boxes.
#pragma once

#include "dialogs/messagebox.h"
#include "display/headless/headless_display.h"
#include "display/headless/headless_input.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform::testing {

// Destroys every window, class, message and timer, forgets the process
// doubles and installs a new headless display.
HeadlessDisplay& reset_platform();
HeadlessDisplay& headless();

// Input on the installed headless display (display/headless/headless_input.h).
void tap(int x, int y, Modifier modifiers = Modifier::None);
void double_tap(int x, int y);
void press_key(UINT virtual_key, Modifier modifiers = Modifier::None, char32_t character = 0);
void turn_wheel(int x, int y, int delta);
// Taps the centre of a window.
void tap_window(HWND window, Modifier modifiers = Modifier::None);

// Windows of other programs.
struct PlacedWindow {
    std::u16string class_name = u"OtherApp";
    std::u16string title;
    bool visible = true;
    uint64_t owner = 0;
    std::optional<uint32_t> process_id;
    bool tool_window = false; // a panel, a dock or the desktop
    // False for a process the display names that holds no connection to it:
    // the window's client has gone and left the id behind, or the id is a lie.
    bool process_connected = true;
};
uint64_t place_window(const PlacedWindow& window, size_t count = 1); // count alike; the topmost's id
HWND handle_of(uint64_t placed);
uint64_t topmost_window(); // the id of the other program's window on top, 0 when ours are

// The script: each step runs at one idle point of whichever message loop is
// running (nested modal loops included), in order. When the steps run out
// the script's end runs (by default: the loop is left with WM_QUIT).
using Step = std::function<void()>;
void run_steps(std::vector<Step> steps);
void then(Step step);
void at_script_end(std::function<bool()> handler);
size_t steps_left();

// Runs the message loop until the script is done (for tests that drive the
// platform without the program).
void pump_until_idle();

// The screen.
uint32_t pixel(int x, int y); // 0xRRGGBB
bool save_screen(const std::string& path);
// Counts pixels of a colour (within tolerance per channel) in a screen area.
int count_pixels(const RECT& area, uint32_t rgb, int tolerance = 24);

// Messages sent to windows, and those that reached the default procedure.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
class MessageLog {
public:
    // Starts recording the messages sent to window (all windows when null).
    explicit MessageLog(HWND window = nullptr, bool default_procedure = false);
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    void watch(HWND window) { window_ = window; }
    const std::vector<SentMessage>& messages() const { return messages_; }
    // Just the message numbers, leaving out the ones given.
    std::vector<UINT> numbers(std::initializer_list<UINT> ignored = {}) const;
    bool contains(UINT message, WPARAM wParam) const;
    void clear() { messages_.clear(); }

private:
    HWND window_;
    bool default_procedure_;
    std::vector<SentMessage> messages_;
};

// Message boxes.
const std::vector<ShownMessageBox>& boxes_shown();
std::optional<ShownMessageBox> open_box(); // the innermost running box
void press_ok();                            // taps the OK button of that box

} // namespace veltrane::platform::testing
