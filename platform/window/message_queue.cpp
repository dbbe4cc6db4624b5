// The message queue and loop: sent and posted messages, input from the
// display turned into messages, paint and timer messages when the queue is
// empty, and the idle point where the loop waits.
#include "window/window.h"

#include "base/last_error.h"
#include "display/display.h"

#include <array>
#include <cstdio>
#include <deque>
#include <optional>

namespace veltrane::platform {

namespace {

// Feeds the program's message loops from one shared queue state. GetMessageW and PeekMessageW look
// through posted messages, then input, quit, display events, painting and timers; a display event
// is turned into queued input or acted on at once, and the search starts again. When GetMessageW
// finds nothing it presents the damage, runs the idle hook, and otherwise waits for the display, a
// timer or a wait source. Sent messages skip the queue and call the window procedure directly.
// Handlers can destroy windows, so code here looks handles up again after calling out.
struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    DWORD due = 0;
    TIMERPROC procedure = nullptr;
};

// The last press that reached a client area, kept so that pointer_down can tell whether the next
// one completes a double click.
struct Click {
    HWND window = nullptr;
    DWORD time = 0;
    POINT point {};
    bool was_double = false;
};

struct QueueState {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    // Quit is a flag and not a queue entry, so messages already posted and input already queued
    // are delivered before WM_QUIT.
    bool quit = false;
    int quit_code = 0;
    // Indexed by virtual key, true while down. It follows display events as they are handled, not
    // messages as the program removes them.
    std::array<bool, 256> keys {};
    DWORD message_time = 0;
    Click last_click;
    // The character the last key-down types, for TranslateMessage.
    MSG last_key {};
    // Zero when there is nothing to type, or when TranslateMessage has already used it.
    char32_t last_key_character = 0;
    // Alt pressed with nothing else since is the menu key when let go.
    bool menu_key_pending = false;
    bool menu_key_released = false;
    // Set between a press on a caption button and its release; while it is set, the release goes
    // to the button and not to a window.
    HWND pressed_caption_button = nullptr;
    std::vector<Timer> timers;
    IdleHook idle_hook;
    WaitSource wait_source;
    std::vector<WaitSource> more_wait_sources;
    MessageObserver observer;
    MessageObserver default_observer;
    POINT pointer {};
    bool pointer_down = false;
    // Once set, it stays set until the queue is reset, and peek then answers every empty search
    // with WM_QUIT.
    bool display_lost = false;
};

QueueState& queue()
{
    static QueueState state;
    return state;
}

// A window filter also lets its descendants' messages through, and a null window lets all through.
// The range is inclusive, except that 0 and 0 together mean no range at all.
bool matches(const MSG& message, HWND window, UINT minimum, UINT maximum)
{
    if (window && message.hwnd != window && !is_descendant(message.hwnd, window))
        return false;
    if (minimum == 0 && maximum == 0)
        return true;
    return message.message >= minimum && message.message <= maximum;
}

// Takes the oldest match and leaves the messages it passes over in their order. The copy to out
// comes before the erase, which destroys the element.
bool take_from(std::deque<MSG>& messages, LPMSG out, HWND window, UINT minimum, UINT maximum, bool remove)
{
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (!matches(*it, window, minimum, maximum))
            continue;
        *out = *it;
        if (remove)
            messages.erase(it);
        return true;
    }
    return false;
}

WPARAM mouse_key_flags()
{
    QueueState& state = queue();
    WPARAM flags = 0;
    if (state.pointer_down)
        flags |= MK_LBUTTON;
    if (state.keys[VK_CONTROL])
        flags |= MK_CONTROL;
    if (state.keys[VK_SHIFT])
        flags |= MK_SHIFT;
    return flags;
}

// The position stamped on the message is the queue's current pointer, so handle_display_event must
// update that before it calls a pointer handler.
void queue_input(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time)
{
    MSG msg {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time;
    msg.pt = queue().pointer;
    queue().input.push_back(msg);
}

// With capture the point may lie outside the client area and give negative values: screen x 90
// with the client's left edge at 100 gives -10, stored as 0xFFF6 in the low word. Readers must
// take each half as signed.
LPARAM client_point(const Window& window, POINT screen)
{
    RECT client = client_rect_on_screen(window);
    return MAKELPARAM(screen.x - client.left, screen.y - client.top);
}

HWND pointer_target(POINT point)
{
    HWND capture = GetCapture();
    return capture ? capture : WindowFromPoint(point);
}

// Takes the modifiers from the event itself, which corrects the key table when a modifier changed
// while another program had the keyboard.
void sync_modifiers(Modifier modifiers)
{
    QueueState& state = queue();
    state.keys[VK_CONTROL] = has(modifiers, Modifier::Control);
    state.keys[VK_SHIFT] = has(modifiers, Modifier::Shift);
    state.keys[VK_MENU] = has(modifiers, Modifier::Alt);
}

void pointer_down(const DisplayEvent& event)
{
    QueueState& state = queue();
    POINT point { event.x, event.y };
    HWND target = pointer_target(point);
    Window* window = find_window(target);
    if (!window)
        return;
    HWND top = top_level_of(target);
    Window* top_window = find_window(top);
    // A disabled window (the owner of a modal box) takes no input at all.
    if (!top_window || (top_window->style & WS_DISABLED) || (window->style & WS_DISABLED))
        return;
    state.pointer_down = true;
    // A click while Alt is held means that letting Alt go no longer opens the menu.
    state.menu_key_pending = false;
    // A tap on the screen brings it to the front of the desktop, and
    // activates the window it is on; the tap is then handled as any other.
    if (!display().screen_focused() || (top != active_window() && can_activate(*top_window)))
        activate_with_screen(top, WA_CLICKACTIVE);
    // Activation sends messages whose handlers may destroy the target, so the earlier pointer
    // cannot be trusted here.
    if (!(window = find_window(target)))
        return;
    RECT client = client_rect_on_screen(*window);
    // A press outside the client area can only arm the caption button; it queues no mouse message.
    // With capture set, the press goes to the capturing window wherever it lands.
    if (!PtInRect(&client, point) && !GetCapture()) {
        std::optional<RECT> button = caption_button_rect(*window);
        if (button && PtInRect(&*button, point))
            state.pressed_caption_button = target;
        return;
    }
    Click& last = state.last_click;
    // A press that was itself a double cannot start another, so four quick taps give down, double,
    // down, double. The distance allowed is half the system size to each side: a width of 4
    // accepts up to 2 pixels left or right.
    bool is_double = (window->window_class->style & CS_DBLCLKS) && last.window == target && !last.was_double &&
                     event.time - last.time <= display().double_click_time() &&
                     std::abs(point.x - last.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(point.y - last.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    last = Click { target, event.time, point, is_double };
    queue_input(target, is_double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, mouse_key_flags(), client_point(*window, point),
                event.time);
}

void pointer_up(const DisplayEvent& event)
{
    QueueState& state = queue();
    POINT point { event.x, event.y };
    // Cleared before the flags are built, so WM_LBUTTONUP does not report the left button as still
    // held.
    state.pointer_down = false;
    // The button acts only if the release is still on it; sliding off cancels. Either way the
    // release is used up, matching the press that queued no button-down message. The rectangle is
    // computed afresh because the window may have moved or gone in between.
    if (HWND pressed = state.pressed_caption_button) {
        state.pressed_caption_button = nullptr;
        Window* window = find_window(pressed);
        std::optional<RECT> button = window ? caption_button_rect(*window) : std::nullopt;
        if (button && PtInRect(&*button, point))
            PostMessageW(pressed, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        return;
    }
    HWND target = pointer_target(point);
    Window* window = find_window(target);
    if (!window || (window->style & WS_DISABLED))
        return;
    queue_input(target, WM_LBUTTONUP, mouse_key_flags(), client_point(*window, point), event.time);
}

void pointer_move(const DisplayEvent& event)
{
    POINT point { event.x, event.y };
    HWND target = pointer_target(point);
    Window* window = find_window(target);
    if (!window)
        return;
    queue_input(target, WM_MOUSEMOVE, mouse_key_flags(), client_point(*window, point), event.time);
}

void wheel(const DisplayEvent& event)
{
    POINT point { event.x, event.y };
    // The wheel ignores capture and goes to the window under the pointer. Its message carries
    // screen coordinates, unlike the other mouse messages here.
    HWND target = WindowFromPoint(point);
    Window* window = find_window(target);
    HWND top = top_level_of(target);
    Window* top_window = find_window(top);
    if (!window || !top_window || (top_window->style & WS_DISABLED))
        return;
    queue_input(target, WM_MOUSEWHEEL, MAKEWPARAM(mouse_key_flags(), event.wheel_delta), MAKELPARAM(point.x, point.y), event.time);
}

// Decides whether an Alt release counts as the menu key. Alt down then Alt up sets the released
// flag; Alt down, F down, Alt up does not, as F cleared the pending flag. Any later key event
// withdraws a release that nobody took.
void note_menu_key(UINT vk, bool down, bool alt_was_down)
{
    QueueState& state = queue();
    state.menu_key_released = false;
    if (vk != VK_MENU) {
        if (down)
            state.menu_key_pending = false;
        return;
    }
    // Auto-repeat of a held Alt must not arm the flag again, or Alt, F, repeated Alt would end up
    // opening the menu.
    if (down && !alt_was_down)
        state.menu_key_pending = !state.keys[VK_CONTROL] && !state.keys[VK_SHIFT];
    if (!down) {
        state.menu_key_released = state.menu_key_pending;
        state.menu_key_pending = false;
    }
}

void key(const DisplayEvent& event, bool down)
{
    QueueState& state = queue();
    UINT vk = event.virtual_key & 0xFF;
    // Read before the modifiers are synchronised, since the event may already report Alt as down.
    bool alt_was_down = state.keys[VK_MENU];
    sync_modifiers(event.modifiers);
    // Written after the synchronisation so that the key's own transition wins over whatever the
    // event's modifiers say about it.
    state.keys[vk] = down;
    note_menu_key(vk, down, alt_was_down);
    // Without a focus window, keys go to the active window; with neither, the key table is still
    // updated but no message is queued.
    HWND target = GetFocus() ? GetFocus() : active_window();
    if (!find_window(target))
        return;
    // Keys with Alt held, Alt's own release and F10 are the system's keys,
    // unless Control is down too.
    bool system = !state.keys[VK_CONTROL] && (state.keys[VK_MENU] || vk == VK_MENU || vk == VK_F10);
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The repeat count is 1 in both cases. A release also sets bits 30 and 31, which say that the
    // key was down before and is now going up.
    LPARAM flags = down ? 1 : static_cast<LPARAM>(0xC0000001u);
    queue_input(target, message, vk, flags, event.time);
    if (down) {
        // A copy of the message just queued, by which TranslateMessage recognises the key-down
        // this character belongs to.
        state.last_key = state.input.back();
        state.last_key_character = event.character;
    }
}

void close_request()
{
    HWND owner = screen_owner();
    Window* window = find_window(owner);
    if (!window || (window->style & WS_DISABLED))
        return;
    // Posted and not sent, so the window closes from its own loop and not in the middle of display
    // event handling.
    PostMessageW(owner, WM_CLOSE, 0, 0);
}

// The display went away under the program: it can show nothing more, so
// its windows go (each hears WM_DESTROY, as on any ending) and the loops end.
// The exit then is the display's doing, not the program's: status 1.
void display_lost()
{
    QueueState& state = queue();
    if (!state.display_lost) {
        // Set before any window is destroyed: a WM_DESTROY handler that runs a message loop then
        // gets WM_QUIT instead of waiting on a dead display.
        state.display_lost = true;
        std::fputs("veltrane: the connection to the display was lost\n", stderr);
        std::vector<HWND> windows = own_top_levels();
        for (HWND window : windows) {
            // Destroying one window may take others in the list with it.
            if (IsWindow(window))
                DestroyWindow(window);
        }
    }
    PostQuitMessage(1);
}

void handle_display_event(const DisplayEvent& event)
{
    QueueState& state = queue();
    // Set before the event is acted on, so handlers called during activation already see its time
    // through GetMessageTime.
    state.message_time = event.time;
    if (event.kind == DisplayEvent::Kind::PointerDown || event.kind == DisplayEvent::Kind::PointerUp ||
        event.kind == DisplayEvent::Kind::PointerMove || event.kind == DisplayEvent::Kind::Wheel) {
        state.pointer = POINT { event.x, event.y };
        sync_modifiers(event.modifiers);
    }
    switch (event.kind) {
    case DisplayEvent::Kind::PointerDown:
        pointer_down(event);
        break;
    case DisplayEvent::Kind::PointerUp:
        pointer_up(event);
        break;
    case DisplayEvent::Kind::PointerMove:
        pointer_move(event);
        break;
    case DisplayEvent::Kind::Wheel:
        wheel(event);
        break;
    case DisplayEvent::Kind::KeyDown:
        key(event, true);
        break;
    case DisplayEvent::Kind::KeyUp:
        key(event, false);
        break;
    case DisplayEvent::Kind::FocusIn:
        on_screen_focus(true);
        break;
    case DisplayEvent::Kind::FocusOut:
        on_screen_focus(false);
        break;
    case DisplayEvent::Kind::CloseRequest:
        close_request();
        break;
    case DisplayEvent::Kind::Expose: {
        SIZE screen = display().screen_size();
        // What the screen showed is taken as lost, so the whole of it is marked for presenting
        // again.
        add_damage(RECT { 0, 0, screen.cx, screen.cy });
        break;
    }
    case DisplayEvent::Kind::WindowGone:
        retire_foreign(event.window);
        break;
    case DisplayEvent::Kind::Lost:
        display_lost();
        break;
    }
}

std::optional<MSG> due_timer()
{
    QueueState& state = queue();
    DWORD now = display().now();
    for (Timer& timer : state.timers) {
        // The signed difference survives the clock's wrap: with now at 0xFFFFFFFB and due at 5 it
        // is -10, not yet due, where a plain comparison would fire at once.
        if (static_cast<int32_t>(now - timer.due) >= 0) {
            // The next turn counts from now, so missed turns are not made up: interval 100, due at
            // 1000 and seen at 1350 gives one message, and the next is due at 1450.
            timer.due = now + timer.interval;
            MSG msg {};
            msg.hwnd = timer.window;
            msg.message = WM_TIMER;
            msg.wParam = timer.id;
            msg.lParam = reinterpret_cast<LPARAM>(timer.procedure);
            msg.time = now;
            return msg;
        }
    }
    return std::nullopt;
}

// No value means that timers set no limit on the wait. An overdue timer counts as 0, never as a
// negative wait.
std::optional<std::chrono::milliseconds> time_to_next_timer()
{
    QueueState& state = queue();
    if (state.timers.empty())
        return std::nullopt;
    DWORD now = display().now();
    int32_t soonest = INT32_MAX;
    for (const Timer& timer : state.timers)
        soonest = std::min(soonest, std::max<int32_t>(0, static_cast<int32_t>(timer.due - now)));
    return std::chrono::milliseconds(soonest);
}

// One look at everything that can produce a message, in the system's order:
// posted messages, input, quit, paint, timers.
bool peek(LPMSG out, HWND window, UINT minimum, UINT maximum, bool remove)
{
    QueueState& state = queue();
    for (;;) {
        // Posted messages come first, which puts a WM_CHAR from TranslateMessage ahead of input
        // already waiting behind its key-down.
        if (take_from(state.posted, out, window, minimum, maximum, remove))
            return true;
        if (take_from(state.input, out, window, minimum, maximum, remove))
            return true;
        // Without a display nothing more can happen: every loop ends.
        if (state.quit || state.display_lost) {
            *out = MSG {};
            // WM_QUIT ignores the window and range filters, so a filtered loop ends too. Removing
            // it clears only the quit flag; after a lost display the next search returns it again,
            // with status 1 if no other code was posted.
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(state.quit ? state.quit_code : 1);
            if (remove)
                state.quit = false;
            return true;
        }
        // Input waiting at the display comes in one event at a time, so that
        // what one event does (activation, say) happens before the next.
        std::optional<DisplayEvent> event = display().next_event(std::chrono::milliseconds(0));
        if (event) {
            handle_display_event(*event);
            // The event may have queued a message, posted one or set quit, so the search starts
            // again from the top.
            continue;
        }
        break;
    }
    // Reached only when no message or display event is left, so that several changes can be
    // painted in one go. The remove argument has no effect here.
    if (HWND painting = window_needing_paint(); painting && (!window || painting == window || is_descendant(painting, window))) {
        *out = MSG {};
        out->hwnd = painting;
        out->message = WM_PAINT;
        out->time = display().now();
        return true;
    }
    if (std::optional<MSG> timer = due_timer()) {
        *out = *timer;
        return true;
    }
    return false;
}

// Nothing to do: show what was painted, let the tests act, then wait.
void wait_for_work()
{
    present_damage();
    // A hook that returns true has done something, perhaps posted a message, so the caller
    // searches again before any waiting.
    if (run_idle_hook())
        return;
    // Copies: a source may replace itself while it runs.
    std::vector<WaitSource> sources { queue().wait_source };
    sources.insert(sources.end(), queue().more_wait_sources.begin(), queue().more_wait_sources.end());
    std::vector<pollfd> descriptors;
    std::optional<std::chrono::milliseconds> timeout = time_to_next_timer();
    for (const WaitSource& source : sources) {
        if (source.descriptors) {
            std::vector<pollfd> more = source.descriptors();
            descriptors.insert(descriptors.end(), more.begin(), more.end());
        }
        std::optional<std::chrono::milliseconds> due = source.timeout ? source.timeout() : std::nullopt;
        // The shortest limit wins: a timer due in 40 ms and a source due in 15 ms give a wait of
        // 15 ms.
        if (due && (!timeout || *due < *timeout))
            timeout = due;
    }
    // Must come before the wait below, which is the one these descriptors are meant to interrupt.
    display().set_wake_descriptors(std::move(descriptors));
    std::optional<DisplayEvent> event = display().next_event(timeout);
    if (event)
        handle_display_event(*event);
    // Every source is served after each wait, whatever ended it, so serve must cope with having
    // nothing to do.
    for (const WaitSource& source : sources) {
        if (source.serve)
            source.serve();
    }
}

} // namespace

LRESULT send_message(Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Procedure and handle are copied first because the observer is outside code; the window
    // itself is not read after it has run.
    WNDPROC procedure = window.procedure;
    HWND handle = window.handle;
    if (queue().observer)
        queue().observer(handle, message, wParam, lParam);
    if (!procedure)
        return DefWindowProcW(handle, message, wParam, lParam);
    return procedure(handle, message, wParam, lParam);
}

// Reading the flag clears it, so one Alt release opens the menu at most once.
bool take_menu_key_release()
{
    QueueState& state = queue();
    bool released = state.menu_key_released;
    state.menu_key_released = false;
    return released;
}

// Matches this exact handle only, not its descendants. It keeps messages, timers and click state
// from reaching a later window that gets the same handle value.
void forget_window_messages(HWND window)
{
    QueueState& state = queue();
    std::erase_if(state.posted, [&](const MSG& message) { return message.hwnd == window; });
    std::erase_if(state.input, [&](const MSG& message) { return message.hwnd == window; });
    std::erase_if(state.timers, [&](const Timer& timer) { return timer.window == window; });
    if (state.last_click.window == window)
        state.last_click = Click {};
    if (state.pressed_caption_button == window)
        state.pressed_caption_button = nullptr;
}

bool display_was_lost() { return queue().display_lost; }

// Also drops the idle hook, wait sources and observers, so these must be installed again
// afterwards.
void reset_message_queue()
{
    queue() = QueueState {};
}

void set_idle_hook(IdleHook hook) { queue().idle_hook = std::move(hook); }

void set_wait_source(WaitSource source) { queue().wait_source = std::move(source); }

void add_wait_source(WaitSource source) { queue().more_wait_sources.push_back(std::move(source)); }

void set_message_observer(MessageObserver observer) { queue().observer = std::move(observer); }

void set_default_procedure_observer(MessageObserver observer) { queue().default_observer = std::move(observer); }

void notify_default_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (queue().default_observer)
        queue().default_observer(window, message, wParam, lParam);
}

bool run_idle_hook()
{
    QueueState& state = queue();
    if (!state.idle_hook)
        return false;
    // The hook may replace itself; keep it alive while it runs.
    IdleHook hook = state.idle_hook;
    return hook();
}

} // namespace veltrane::platform

using namespace veltrane::platform;

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
    return send_message(*window, message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!procedure)
        return 0;
    return procedure(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null handle is accepted and queues a message that belongs to no window.
    if (handle && !find_window(handle))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    MSG msg {};
    msg.hwnd = handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = display().now();
    queue().posted.push_back(msg);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    // Nothing is queued here; peek builds the WM_QUIT later. If this is called again before then,
    // the last exit code wins.
    queue().quit = true;
    queue().quit_code = exitCode;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    // The result has three values: -1 for a null pointer, 0 for WM_QUIT and 1 otherwise. A loop
    // that tests only for nonzero would go on after the error.
    if (!message)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, -1);
    while (!peek(message, window, filterMin, filterMax, true))
        wait_for_work();
    queue().message_time = message->time;
    return message->message != WM_QUIT;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!message)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!peek(message, window, filterMin, filterMax, remove & PM_REMOVE))
        return FALSE;
    if (remove & PM_REMOVE)
        queue().message_time = message->time;
    return TRUE;
}

BOOL TranslateMessage(const MSG* message)
{
    QueueState& state = queue();
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    const MSG& last = state.last_key;
    // Only the latest key-down can be translated. Window, key and time must all agree, so an older
    // or made-up message does not pick up the wrong character.
    if (message->hwnd != last.hwnd || message->wParam != last.wParam || message->time != last.time)
        return FALSE;
    char32_t character = state.last_key_character;
    // Cleared before the checks below, so a second call for the same message types nothing.
    state.last_key_character = 0;
    // A character above 0xFFFF does not fit one UTF-16 unit and yields no message, and neither
    // does a key pressed with Control.
    if (!character || character > 0xFFFF || state.keys[VK_CONTROL])
        return FALSE;
    // A character typed with Alt is a system character (for menus), not text.
    MSG typed = *message;
    typed.message = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    typed.wParam = static_cast<WPARAM>(character);
    state.posted.push_back(typed);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message)
        return 0;
    // For a timer with its own procedure, lParam holds that procedure, put there by due_timer. It
    // is called directly, so the timer works without a window.
    if (message->message == WM_TIMER && message->lParam) {
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        procedure(message->hwnd, WM_TIMER, message->wParam, display().now());
        return 0;
    }
    Window* window = find_window(message->hwnd);
    if (!window)
        return 0;
    return send_message(*window, message->message, message->wParam, message->lParam);
}

DWORD GetMessageTime(void) { return queue().message_time; }

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // Only the high bit is reported, which makes the result negative while the key is down; the
    // low toggle bit is not kept.
    return queue().keys[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}

UINT GetDoubleClickTime(void) { return display().double_click_time(); }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (window && !find_window(window))
        return fail<UINT_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
    QueueState& state = queue();
    // Setting a timer again with the same window and id replaces it and restarts its interval.
    std::erase_if(state.timers, [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    // Keeps very short timers from filling the loop: an elapse of 0 or 3 becomes 10, so a timer
    // set at 1000 is first due at 1010.
    UINT interval = std::max<UINT>(elapse, 10);
    state.timers.push_back(Timer { window, id, interval, display().now() + interval, procedure });
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    QueueState& state = queue();
    size_t before = state.timers.size();
    std::erase_if(state.timers, [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    // The count shrinks only if such a timer existed, which gives FALSE for an unknown one.
    return state.timers.size() != before;
}
