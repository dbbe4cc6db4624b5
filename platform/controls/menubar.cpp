// The shell's menu bar ("menu_worker"): its buttons, their drawing, the
// toolbar messages it answers, and the popups its drop-down buttons open.
#include "controls/menubar.h"

#include "base/text.h"
#include "controls/control_state.h"
#include "controls/popup_menu.h"
#include "dialogs/modal.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"
#include "window/window.h"

#include <commctrl.h>

#include <algorithm>

namespace veltrane::platform {

namespace {

// Each bar keeps its buttons in one MenuBarState, which turns pointer and toolbar messages into
// WM_COMMANDs for the notify window. create_menubar fills a state on its own stack and the window
// moves it out while being created; after that menubar_proc looks it up for each message. Button
// rectangles stay empty until lay_out has run, so hit-testing, drawing and describing need that
// call first. A plain button is held under mouse capture from press to release, while a drop-down
// button runs a nested popup loop in run_drop_downs, during which the window and its state may go
// away.
constexpr const WCHAR* kMenuBarClass = u"menu_worker";
constexpr int kButtonPadding = 8;
constexpr int kImagePadding = 6;
constexpr int kSeparatorWidth = 8;
constexpr double kDisabledImageAlpha = 0.3;
constexpr COLORREF kEdgeColor = RGB(128, 128, 128);
constexpr COLORREF kPressedColor = RGB(168, 168, 168);
constexpr COLORREF kHighlightEdge = RGB(255, 255, 255);

// A button is known by its place in MenuBarState::buttons, which neither grows nor shrinks after
// creation, so the indices in held and open stay good.
struct Button {
    MenuBarButton entry;
    std::u16string caption;
    RECT rect {}; // bar client coordinates
};

struct MenuBarState {
    MenuBarState() = default;
    // The window takes over the state create_menubar prepared.
    MenuBarState(HWND, const CREATESTRUCTW& create)
        : MenuBarState(std::move(*static_cast<MenuBarState*>(create.lpCreateParams)))
    {
    }

    // Receives the commands, and its enabled state decides whether the bar takes input.
    HWND notify = nullptr;
    MenuHandle menu;
    // One strip with the images side by side, kMenuBarImageSize apart; null when the bar has none.
    CairoSurface images;
    int image_count = 0;
    std::vector<Button> buttons;
    // -1 when no button is held.
    int held = -1;       // the button under a press that is still down
    // Whether the pointer is over the held button. It means something only while held is not -1.
    bool held_inside = false;
    // -1 when no popup is up. run_drop_downs alone sets and resets it.
    int open = -1;       // the drop-down button whose popup is showing
    bool laid_out = false; // the buttons' rectangles are measured
};

// The IsWindow test lets a caller ask again after a nested loop: a bar destroyed meanwhile gives
// null instead of a stale state.
MenuBarState* state_of(HWND window)
{
    if (!IsWindow(window))
        return nullptr;
    return ControlState<MenuBarState>::of(window);
}

bool is_separator(const Button& button) { return button.entry.style & TBSTYLE_SEP; }
bool is_enabled(const Button& button) { return button.entry.state & TBSTATE_ENABLED; }

// lay_out and draw_button both ask here, so a button whose image index is outside the strip is
// measured and drawn by its caption alone.
bool has_image(const MenuBarState& state, const Button& button)
{
    return state.images && button.entry.image >= 0 && button.entry.image < state.image_count;
}

// A button opens a popup when its popup index names one of the menu's.
HMENU popup_of(const MenuBarState& state, const Button& button)
{
    // The popup index is a position in the menu. An item there without a submenu also gives null,
    // which makes the button a plain one.
    if (!state.menu || button.entry.popup == kMenuBarNoMenu || is_separator(button))
        return nullptr;
    return GetSubMenu(state.menu.get(), button.entry.popup);
}

// Images keyed on their corner colour, so they sit on the bar's own face.
CairoSurface keyed_copy(cairo_surface_t* source)
{
    // Only image surfaces let their pixels be read directly. The null result makes has_image false
    // for every button.
    if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    int width = cairo_image_surface_get_width(source);
    int height = cairo_image_surface_get_height(source);
    CairoSurface copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
        CairoContext cr(cairo_create(copy.get()));
        cairo_set_source_surface(cr.get(), source, 0, 0);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr.get());
    }
    // The context is gone by the end of its block, and the flush completes pending drawing before
    // the pixels are touched behind cairo's back; mark_dirty below tells cairo they have changed.
    cairo_surface_flush(copy.get());
    unsigned char* data = cairo_image_surface_get_data(copy.get());
    int stride = cairo_image_surface_get_stride(copy.get());
    // A surface that could not be made has no data, and one without pixels has no corner to take
    // the key from.
    if (!data || width == 0 || height == 0)
        return copy;
    // The top left pixel, compared with its alpha included. Pixels equal to it become 0, which is
    // fully transparent in ARGB32, anywhere in the strip and not just around the edges.
    uint32_t key = *reinterpret_cast<uint32_t*>(data);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed width * 4, so the row is found before the cast to
        // pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            if (row[x] == key)
                row[x] = 0;
        }
    }
    cairo_surface_mark_dirty(copy.get());
    return copy;
}

// The captions are measured when the bar is first drawn, touched or asked
// about, not when it is made: measuring waits for the fonts, which are
// still being read while the window that owns the bar is filled.
void lay_out(MenuBarState& state)
{
    if (state.laid_out)
        return;
    state.laid_out = true;
    int x = 0;
    for (Button& button : state.buttons) {
        // A caption 40 pixels wide without an image takes 40 + 2 * 8 = 56; a separator after it
        // takes 8, so the two cover 0 to 56 and 56 to 64.
        int width = kSeparatorWidth;
        if (!is_separator(button)) {
            bool image = has_image(state, button);
            int text = button.caption.empty() ? 0 : measure_text(button.caption, nullptr).cx;
            if (image && text)
                width = kMenuBarImageSize + 4 + text + 2 * kButtonPadding;
            else if (image)
                width = kMenuBarImageSize + 2 * kImagePadding;
            else
                width = text + 2 * kButtonPadding;
        }
        // The right edge is shared with the next button's left. PtInRect leaves out right and
        // bottom edges, so x = 56 belongs to the second button only.
        button.rect = RECT { x, 0, x + width, kMenuBarHeight };
        x += width;
    }
}

// Gives -1 over a separator or past the last button. Disabled buttons are found too, so callers
// check for those themselves.
int button_at(const MenuBarState& state, POINT point)
{
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        const Button& button = state.buttons[i];
        if (!is_separator(button) && PtInRect(&button.rect, point))
            return static_cast<int>(i);
    }
    return -1;
}

// The first button wins where two share a command. Separators are passed over, whatever command
// their entry holds.
int button_by_command(const MenuBarState& state, WPARAM command)
{
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        const Button& button = state.buttons[i];
        if (!is_separator(button) && static_cast<WPARAM>(button.entry.command) == command)
            return static_cast<int>(i);
    }
    return -1;
}

// A bar not yet laid out has not been drawn either: its first paint draws
// every button as it then is.
void invalidate_button(HWND window, const MenuBarState& state, int index)
{
    if (state.laid_out && index >= 0 && static_cast<size_t>(index) < state.buttons.size())
        InvalidateRect(window, &state.buttons[index].rect, TRUE);
}

void fill(cairo_t* cr, const RECT& rect, COLORREF color)
{
    set_source_color(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr);
}

void draw_image(cairo_t* cr, const MenuBarState& state, int image, int x, int y, bool enabled)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, kMenuBarImageSize, kMenuBarImageSize);
    cairo_clip(cr);
    // The strip is shifted left by whole images so that the wanted one lands on x: for image 2 it
    // starts two image widths before x. The clip hides its neighbours.
    cairo_set_source_surface(cr, state.images.get(), x - image * kMenuBarImageSize, y);
    // The filter belongs to the pattern just set as source, so it has to follow that call.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // Washed out when disabled, as a greyed toolbar image is.
    if (enabled)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, kDisabledImageAlpha);
    cairo_restore(cr);
}

void draw_button(cairo_t* cr, const MenuBarState& state, int index)
{
    const Button& button = state.buttons[index];
    const RECT& rect = button.rect;
    if (is_separator(button)) {
        // A dark line and a light one beside it look like a groove: for a separator from 56 to 64
        // the middle is 60, with dark in column 59 and light in column 60.
        int middle = (rect.left + rect.right) / 2;
        fill(cr, RECT { middle - 1, 4, middle, kMenuBarHeight - 4 }, kEdgeColor);
        fill(cr, RECT { middle, 4, middle + 1, kMenuBarHeight - 4 }, kHighlightEdge);
        return;
    }
    bool pressed = index == state.open || (index == state.held && state.held_inside);
    if (pressed) {
        // Starting one pixel down spares the line paint_bar draws along the top. The second fill
        // is one pixel smaller on each side, which leaves the first showing as a frame.
        fill(cr, RECT { rect.left, rect.top + 1, rect.right, rect.bottom }, kEdgeColor);
        fill(cr, RECT { rect.left + 1, rect.top + 2, rect.right - 1, rect.bottom - 1 }, kPressedColor);
    }
    bool enabled = is_enabled(button);
    int x = rect.left + kButtonPadding;
    if (has_image(state, button)) {
        if (button.caption.empty())
            x = rect.left + kImagePadding;
        draw_image(cr, state, button.entry.image, x, (kMenuBarHeight - kMenuBarImageSize + 1) / 2, enabled);
        x += kMenuBarImageSize + 4;
    }
    if (!button.caption.empty()) {
        RECT text { x, rect.top + 1, rect.right - kButtonPadding, rect.bottom };
        TextStyle style;
        style.color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        draw_text(cr, button.caption, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, style);
    }
}

void paint_bar(HWND window, const MenuBarState& state)
{
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even when there is no cairo context; otherwise the area would
    // stay invalid and WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    if (cairo_t* cr = cairo_of(dc)) {
        cairo_save(cr);
        RECT client;
        GetClientRect(window, &client);
        fill(cr, client, GetSysColor(COLOR_BTNFACE));
        fill(cr, RECT { 0, 0, client.right, 1 }, kEdgeColor);
        for (size_t i = 0; i < state.buttons.size(); ++i)
            draw_button(cr, state, static_cast<int>(i));
        cairo_restore(cr);
    }
    EndPaint(window, &paint);
}

// The drop-down to open after a popup ends, or -1: the one tapped while the
// popup was up, or the neighbour the arrow keys asked for.
int next_drop_down(HWND window, const MenuBarState& state, int current, const PopupOutcome& outcome)
{
    // The same test decides for taps and arrow keys, so plain, disabled and separator entries
    // never continue the chain.
    auto opens = [&](int index) { return is_enabled(state.buttons[index]) && popup_of(state, state.buttons[index]); };
    int count = static_cast<int>(state.buttons.size());
    switch (outcome.end) {
    case PopupEnd::TappedOutside: {
        RECT bar;
        GetWindowRect(window, &bar);
        // The tap is in screen coordinates. The bar has no border, so taking off its window corner
        // gives client coordinates: a tap at x = 70 on a bar at 0 is tested at 70.
        int tapped = button_at(state, POINT { outcome.tap.x - bar.left, outcome.tap.y - bar.top });
        // A tap on the button whose popup just ended gives -1, so tapping an open drop-down closes
        // it instead of opening it again.
        return tapped >= 0 && tapped != current && opens(tapped) ? tapped : -1;
    }
    case PopupEnd::Left:
    case PopupEnd::Right: {
        int step = outcome.end == PopupEnd::Left ? -1 : 1;
        // Adding count keeps the remainder from going negative: with 4 buttons, Left from 0 gives
        // (0 - 1 + 4) % 4 = 3. The search wraps round and stops on coming back to current, so a
        // lone drop-down gives -1.
        for (int index = (current + step + count) % count; index != current; index = (index + step + count) % count) {
            if (opens(index))
                return index;
        }
        return -1;
    }
    default:
        return -1;
    }
}

// Opens the popup of a drop-down button above it, then follows the user from
// one drop-down to the next until a popup ends for good. A popup reached with
// the arrow keys starts on its first item, as one opened from the keyboard.
void run_drop_downs(HWND window, int index, PopupStart start)
{
    while (index >= 0) {
        // Looked up afresh on each turn, since the last popup's loop may have run code that
        // destroyed the bar.
        MenuBarState* state = state_of(window);
        if (!state)
            return;
        HMENU popup = popup_of(*state, state->buttons[index]);
        state->open = index;
        invalidate_button(window, *state, index);
        // Paints the pressed look now, before the popup's loop takes over.
        UpdateWindow(window);
        RECT bar;
        GetWindowRect(window, &bar);
        // With TPM_BOTTOMALIGN the y given is the popup's lower edge, so it stands on top of the
        // bar, its left side level with the button's.
        PopupOutcome outcome = track_popup_menu(popup, bar.left + state->buttons[index].rect.left, bar.top,
                                                TPM_LEFTALIGN | TPM_BOTTOMALIGN, window, start);
        // The bar may have been destroyed while its popup was up.
        if (!(state = state_of(window)))
            return;
        state->open = -1;
        invalidate_button(window, *state, index);
        if (outcome.end == PopupEnd::Chosen) {
            // Posted, as a menu's command is, so it runs after the popup is gone.
            PostMessageW(state->notify, WM_COMMAND, MAKEWPARAM(outcome.command, 0), 0);
            return;
        }
        index = next_drop_down(window, *state, index, outcome);
        start = outcome.end == PopupEnd::TappedOutside ? PopupStart::NothingHot : PopupStart::FirstItemHot;
    }
}

// While a message box or dialog of ours is up, the bar is not the program's
// to use: on the device the box's own bar stands in its place.
bool takes_input(const MenuBarState& state)
{
    return running_modal_dialogs().empty() && IsWindowEnabled(state.notify);
}

int first_drop_down(const MenuBarState& state)
{
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        if (is_enabled(state.buttons[i]) && popup_of(state, state.buttons[i]))
            return static_cast<int>(i);
    }
    return -1;
}

void pointer_down(HWND window, MenuBarState& state, POINT point)
{
    if (!takes_input(state))
        return;
    int index = button_at(state, point);
    if (index < 0 || !is_enabled(state.buttons[index]))
        return;
    // Drop-downs open on the press, plain buttons act on release. The bar may be gone when
    // run_drop_downs comes back, so state must not be used after it.
    if (popup_of(state, state.buttons[index])) {
        run_drop_downs(window, index, PopupStart::NothingHot);
        return;
    }
    state.held = index;
    state.held_inside = true;
    // Capture brings the release here even when the pointer has left the bar; without it the
    // button would stay held.
    SetCapture(window);
    invalidate_button(window, state, index);
}

void pointer_move(HWND window, MenuBarState& state, POINT point)
{
    if (state.held < 0)
        return;
    bool inside = PtInRect(&state.buttons[state.held].rect, point);
    // Repaints only when the pointer crosses the button's edge, not on every move.
    if (inside != state.held_inside) {
        state.held_inside = inside;
        invalidate_button(window, state, state.held);
    }
}

// A button sends its command when released over itself, as a toolbar's do.
void pointer_up(HWND window, MenuBarState& state, POINT point)
{
    int index = state.held;
    if (index < 0)
        return;
    bool clicked = PtInRect(&state.buttons[index].rect, point) && is_enabled(state.buttons[index]);
    // The press is over before anything is sent, so a handler that reenters the bar finds no held
    // button.
    state.held = -1;
    state.held_inside = false;
    ReleaseCapture();
    invalidate_button(window, state, index);
    // Sent last, because the handler may destroy the bar and state with it. The bar's window goes
    // along in lParam, whereas a popup's command carries 0 there.
    if (clicked)
        SendMessageW(state.notify, WM_COMMAND, MAKEWPARAM(state.buttons[index].entry.command, 0), reinterpret_cast<LPARAM>(window));
}

void cancel_modes(HWND window, MenuBarState& state)
{
    if (state.held >= 0) {
        int index = state.held;
        state.held = -1;
        // Capture may already belong to another window, which must keep it.
        if (GetCapture() == window)
            ReleaseCapture();
        invalidate_button(window, state, index);
    }
    // open is not reset here: run_drop_downs does that once track_popup_menu has returned.
    if (state.open >= 0)
        cancel_popup_menu();
}

// Returns 1 when the button exists, even if nothing had to change, and 0 for an unknown command.
LRESULT enable_button(HWND window, MenuBarState& state, WPARAM command, bool enable)
{
    int index = button_by_command(state, command);
    if (index < 0)
        return 0;
    Button& button = state.buttons[index];
    if (is_enabled(button) == enable)
        return 1;
    // A button disabled in mid-press or with its popup up must let go first, or it would go on
    // looking pressed and its release would still be awaited.
    if (!enable && (state.held == index || state.open == index))
        cancel_modes(window, state);
    // The other state bits are kept.
    button.entry.state = static_cast<BYTE>(enable ? button.entry.state | TBSTATE_ENABLED : button.entry.state & ~TBSTATE_ENABLED);
    invalidate_button(window, state, index);
    return 1;
}

// Takes a position, separators counted, where TB_GETRECT takes a command. A negative index arrives
// as a huge unsigned one and fails the range check. Fields of TBBUTTON without a counterpart in
// the entry are left zero.
LRESULT get_button(const MenuBarState& state, WPARAM index, TBBUTTON* out)
{
    if (!out || index >= state.buttons.size())
        return FALSE;
    const MenuBarButton& entry = state.buttons[index].entry;
    *out = TBBUTTON {};
    out->iBitmap = entry.image;
    out->idCommand = entry.command;
    out->fsState = entry.state;
    out->fsStyle = entry.style;
    out->iString = entry.caption_string;
    return TRUE;
}

LRESULT get_rect(const MenuBarState& state, WPARAM command, RECT* out)
{
    int index = button_by_command(state, command);
    if (index < 0 || !out)
        return FALSE;
    *out = state.buttons[index].rect;
    return TRUE;
}

// Signed, as captured moves can lie left of or above the bar: -5 would read as 65531 through
// LOWORD.
POINT point_of(LPARAM lParam) { return POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }; }

LRESULT CALLBACK menubar_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState<MenuBarState> state(window, message, lParam);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    // Messages that read button rectangles lay the bar out first. A new one that does so belongs
    // in this list; the rest stay out, so that enabling or counting buttons does not wait for
    // fonts.
    switch (message) {
    case WM_PAINT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case TB_GETRECT:
        lay_out(*state);
        break;
    default:
        break;
    }
    switch (message) {
    case WM_DESTROY:
        // Ends an open popup while the state still exists; run_drop_downs then finds out for
        // itself whether the bar is left.
        cancel_modes(window, *state);
        return 0;
    case WM_PAINT:
        paint_bar(window, *state);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        pointer_down(window, *state, point_of(lParam));
        return 0;
    case WM_MOUSEMOVE:
        pointer_move(window, *state, point_of(lParam));
        return 0;
    case WM_LBUTTONUP:
        pointer_up(window, *state, point_of(lParam));
        return 0;
    case WM_CANCELMODE:
        cancel_modes(window, *state);
        return 0;
    case TB_ENABLEBUTTON:
        return enable_button(window, *state, wParam, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED: {
        int index = button_by_command(*state, wParam);
        return index >= 0 && is_enabled(state->buttons[index]);
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(state->buttons.size());
    case TB_GETBUTTON:
        return get_button(*state, wParam, reinterpret_cast<TBBUTTON*>(lParam));
    case TB_GETRECT:
        return get_rect(*state, wParam, reinterpret_cast<RECT*>(lParam));
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

std::optional<MenuBarView> describe_menubar(HWND bar)
{
    WCHAR name[32] = {};
    GetClassNameW(bar, name, 32);
    // The class is checked before the state is fetched, since another class's window would not
    // hold a MenuBarState. A bad handle leaves the name empty and fails here too.
    MenuBarState* state = view_of(name) == kMenuBarClass ? state_of(bar) : nullptr;
    if (!state)
        return std::nullopt;
    lay_out(*state);
    MenuBarView view { state->notify, state->menu.get(), takes_input(*state), {} };
    for (size_t i = 0; i < state->buttons.size(); ++i) {
        const Button& button = state->buttons[i];
        view.entries.push_back(MenuBarEntry { button.caption, button.entry.command, popup_of(*state, button),
                                              is_separator(button), is_enabled(button),
                                              state->open == static_cast<int>(i), button.rect });
    }
    return view;
}

// Returns true only after the popups have ended, not when the first one opens. The first visible
// bar owned by the window's top level decides: if it is busy, blocked or has no usable drop-down,
// no other is tried.
bool open_menubar_from_keyboard(HWND window)
{
    HWND owner = top_level_of(window);
    // Copied: the popup's loop may create and destroy windows.
    std::vector<HWND> tops = own_top_levels();
    for (HWND candidate : tops) {
        // Long enough for the name sought; a longer class name is cut to 15 characters and still
        // cannot match.
        WCHAR class_name[16] = {};
        if (!IsWindowVisible(candidate) || GetWindow(candidate, GW_OWNER) != owner || !GetClassNameW(candidate, class_name, 16) ||
            view_of(class_name) != kMenuBarClass)
            continue;
        MenuBarState* state = state_of(candidate);
        if (!state || !takes_input(*state) || state->open >= 0)
            return false;
        lay_out(*state);
        int index = first_drop_down(*state);
        if (index < 0)
            return false;
        run_drop_downs(candidate, index, PopupStart::FirstItemHot);
        return true;
    }
    return false;
}

// The menu moves from setup into the bar. The images are only copied, so the caller's surface is
// not needed afterwards.
HWND create_menubar(MenuBarSetup setup, bool visible)
{
    MenuBarState state;
    state.notify = setup.notify;
    state.menu = std::move(setup.menu);
    state.images = keyed_copy(setup.images);
    state.image_count = setup.image_count;
    // Buttons beyond the end of captions get an empty one, and surplus captions are ignored.
    for (size_t i = 0; i < setup.buttons.size(); ++i)
        state.buttons.push_back(Button { setup.buttons[i], i < setup.captions.size() ? setup.captions[i] : u"", {} });

    int width = GetSystemMetrics(SM_CXSCREEN);
    int top = GetSystemMetrics(SM_CYSCREEN) - kMenuBarHeight;
    // The address of the local state is good only during this call, which is when the window moves
    // it out. WS_EX_NOACTIVATE keeps a tap on the bar from taking activation away from the
    // program's window, and the owner given here is what open_menubar_from_keyboard searches by.
    HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, kMenuBarClass, u"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, top,
                               width, kMenuBarHeight, setup.notify, nullptr, nullptr, &state);
    return bar;
}

// Has to run before the first create_menubar. The extra window bytes are where ControlState keeps
// its hold on the state, and the popup class is registered along with the bar that opens popups.
void register_menubar_classes()
{
    WNDCLASSW bar {};
    bar.lpfnWndProc = menubar_proc;
    bar.cbWndExtra = kControlStateBytes;
    bar.lpszClassName = kMenuBarClass;
    RegisterClassW(&bar);
    register_popup_menu_class();
}

} // namespace veltrane::platform
