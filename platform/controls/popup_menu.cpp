// Popup menus ("menu_popup"): the items of one menu in a window that takes no
// activation, and the loop that tracks taps and keys while it is open.
#include "controls/popup_menu.h"

#include "base/last_error.h"
#include "base/text.h"
#include "controls/control_state.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"
#include "resources/menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::platform {

namespace {

constexpr const WCHAR* kPopupClass = u"menu_popup";
constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 7;
constexpr int kTextPadding = 12;
constexpr int kBorder = 1;
constexpr int kMinimumWidth = 100;
constexpr COLORREF kBorderColor = RGB(64, 64, 64);
constexpr COLORREF kSeparatorColor = RGB(160, 160, 160);

struct Row {
    std::u16string text;
    UINT id = 0;
    UINT flags = 0;
    RECT rect {}; // client coordinates
};

struct PopupState {
    std::vector<Row> rows;
    int hot = -1;
};

// One popup at a time, as the system has it: a second one would have to
// take the first one's input away.
struct Tracking {
    HWND popup = nullptr;
    PopupState* state = nullptr;
    bool cancelled = false;
    HMENU menu = nullptr;
};

Tracking& tracking()
{
    static Tracking current;
    return current;
}

bool selectable(const Row& row) { return !(row.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)); }

// The character after a single '&' of an item's text, or 0 for none.
char16_t marked_access_key(std::u16string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1];
        ++i;
    }
    return 0;
}

// In a menu that marks no access key, as the program's menus do, each item
// answers to the first letter of its text, as the system's own menus do.
char16_t access_key_of(const std::vector<Row>& rows, size_t index)
{
    bool any_marked = std::any_of(rows.begin(), rows.end(), [](const Row& row) { return marked_access_key(row.text) != 0; });
    if (any_marked)
        return marked_access_key(rows[index].text);
    return rows[index].text.empty() ? 0 : rows[index].text.front();
}

int first_selectable(const PopupState& state)
{
    for (size_t i = 0; i < state.rows.size(); ++i) {
        if (selectable(state.rows[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// Fills the rows from the menu and returns the window size they need.
SIZE lay_out(const Menu& menu, PopupState& state)
{
    int width = kMinimumWidth;
    int y = kBorder;
    for (const MenuItem& item : menu.items) {
        Row row { item.text, item.id, item.flags, {} };
        int height = (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
        if (!(item.flags & MF_SEPARATOR))
            width = std::max<int>(width, measure_text(item.text, nullptr, 0).cx + 2 * kTextPadding + 2 * kBorder);
        row.rect = RECT { kBorder, y, 0, y + height };
        y += height;
        state.rows.push_back(std::move(row));
    }
    for (Row& row : state.rows)
        row.rect.right = width - kBorder;
    return SIZE { width, y + kBorder };
}

void paint_popup(HWND window, const PopupState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    cairo_t* cr = cairo_of(dc);
    RECT client;
    GetClientRect(window, &client);
    if (cr) {
        cairo_save(cr);
        set_source_color(cr, kBorderColor);
        cairo_rectangle(cr, 0, 0, client.right, client.bottom);
        cairo_fill(cr);
        set_source_color(cr, GetSysColor(COLOR_WINDOW));
        cairo_rectangle(cr, kBorder, kBorder, client.right - 2 * kBorder, client.bottom - 2 * kBorder);
        cairo_fill(cr);
        for (size_t i = 0; i < state.rows.size(); ++i) {
            const Row& row = state.rows[i];
            if (row.flags & MF_SEPARATOR) {
                int middle = (row.rect.top + row.rect.bottom) / 2;
                set_source_color(cr, kSeparatorColor);
                cairo_rectangle(cr, row.rect.left + 4, middle, row.rect.right - row.rect.left - 8, 1);
                cairo_fill(cr);
                continue;
            }
            bool hot = static_cast<int>(i) == state.hot;
            if (hot) {
                set_source_color(cr, GetSysColor(COLOR_HIGHLIGHT));
                cairo_rectangle(cr, row.rect.left, row.rect.top, row.rect.right - row.rect.left, row.rect.bottom - row.rect.top);
                cairo_fill(cr);
            }
            TextStyle style;
            style.color = !selectable(row) ? GetSysColor(COLOR_GRAYTEXT)
                          : hot            ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                           : GetSysColor(COLOR_WINDOWTEXT);
            RECT text = row.rect;
            text.left += kTextPadding;
            text.right -= kTextPadding;
            draw_text(cr, row.text, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, style);
        }
        cairo_restore(cr);
    }
    EndPaint(window, &paint);
}

// What the popup window holds: the state of the loop tracking it, which
// owns that state and outlives the window.
struct PopupWindow {
    PopupWindow(HWND, const CREATESTRUCTW& create) : loop_state(*static_cast<PopupState*>(create.lpCreateParams)) {}
    PopupState& loop_state;
};

LRESULT CALLBACK popup_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState<PopupWindow> state(window, message, lParam);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        // Gone under a running loop (with its owner, say): wake the loop,
        // which may be waiting for input.
        if (tracking().popup == window)
            PostMessageW(nullptr, WM_NULL, 0, 0);
        return 0;
    case WM_PAINT:
        paint_popup(window, state->loop_state);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The input of the menu's loop: every tap and key goes to the menu while it
// is open, whichever window it was addressed to.
class PopupLoop {
public:
    enum class Verdict { NotInput, Consumed, Ended };

    PopupLoop(HWND popup, PopupState& state) : popup_(popup), state_(state) {}

    Verdict handle(const MSG& message)
    {
        switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return pointer_down(message.pt);
        case WM_MOUSEMOVE:
            if (message.wParam & MK_LBUTTON && !dismissing_)
                set_hot(row_at(message.pt));
            return Verdict::Consumed;
        case WM_LBUTTONUP:
            return pointer_up(message.pt);
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return key_down(message);
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return key_up(message.wParam);
        case WM_CHAR:
        case WM_SYSCHAR:
            return access_key(static_cast<char16_t>(message.wParam));
        case WM_MOUSEWHEEL:
            return Verdict::Consumed;
        default:
            return Verdict::NotInput;
        }
    }

    const PopupOutcome& outcome() const { return outcome_; }

private:
    Verdict pointer_down(POINT point)
    {
        if (inside(point)) {
            set_hot(row_at(point));
            return Verdict::Consumed;
        }
        // The menu goes at once; the tap's release still belongs to it.
        dismissing_ = true;
        outcome_ = PopupOutcome { PopupEnd::TappedOutside, 0, point };
        ShowWindow(popup_, SW_HIDE);
        return Verdict::Consumed;
    }

    Verdict pointer_up(POINT point)
    {
        if (dismissing_)
            return Verdict::Ended;
        int row = row_at(point);
        if (row < 0)
            return Verdict::Consumed;
        return choose(row);
    }

    Verdict key_down(const MSG& message)
    {
        if (dismissing_)
            return Verdict::Consumed;
        switch (message.wParam) {
        case VK_ESCAPE:
            outcome_ = PopupOutcome { PopupEnd::Dismissed, 0, {} };
            return Verdict::Ended;
        case VK_UP:
            move_hot(-1);
            return Verdict::Consumed;
        case VK_DOWN:
            move_hot(1);
            return Verdict::Consumed;
        case VK_RETURN:
            return state_.hot >= 0 ? choose(state_.hot) : Verdict::Consumed;
        case VK_LEFT:
            outcome_ = PopupOutcome { PopupEnd::Left, 0, {} };
            return Verdict::Ended;
        case VK_RIGHT:
            outcome_ = PopupOutcome { PopupEnd::Right, 0, {} };
            return Verdict::Ended;
        case VK_MENU:
        case VK_F10:
            // The menu keys close the menu when let go, so that their release
            // does not open it again.
            closing_key_ = static_cast<UINT>(message.wParam);
            return Verdict::Consumed;
        default:
            // The character comes back to this loop as an access key.
            TranslateMessage(&message);
            return Verdict::Consumed;
        }
    }

    Verdict key_up(WPARAM key)
    {
        if (dismissing_ || closing_key_ == 0 || key != closing_key_)
            return Verdict::Consumed;
        outcome_ = PopupOutcome { PopupEnd::Dismissed, 0, {} };
        return Verdict::Ended;
    }

    // An item whose access key is typed is chosen; when several share it,
    // each press moves the highlight to the next of them instead.
    Verdict access_key(char16_t character)
    {
        if (dismissing_ || character < u' ')
            return Verdict::Consumed;
        std::vector<int> matching;
        for (size_t i = 0; i < state_.rows.size(); ++i) {
            char16_t key = access_key_of(state_.rows, i);
            if (key && selectable(state_.rows[i]) && equal_ignoring_case(std::u16string_view(&key, 1), std::u16string_view(&character, 1)))
                matching.push_back(static_cast<int>(i));
        }
        if (matching.empty())
            return Verdict::Consumed;
        if (matching.size() == 1)
            return choose(matching.front());
        auto next = std::upper_bound(matching.begin(), matching.end(), state_.hot);
        set_hot(next == matching.end() ? matching.front() : *next);
        return Verdict::Consumed;
    }

    Verdict choose(int row)
    {
        outcome_ = PopupOutcome { PopupEnd::Chosen, state_.rows[row].id, {} };
        return Verdict::Ended;
    }

    bool inside(POINT point) const
    {
        RECT rect;
        return GetWindowRect(popup_, &rect) && PtInRect(&rect, point);
    }

    // The selectable row under a screen point, or -1.
    int row_at(POINT point) const
    {
        RECT rect;
        if (!GetWindowRect(popup_, &rect) || !PtInRect(&rect, point))
            return -1;
        POINT local { point.x - rect.left, point.y - rect.top };
        for (size_t i = 0; i < state_.rows.size(); ++i) {
            if (PtInRect(&state_.rows[i].rect, local))
                return selectable(state_.rows[i]) ? static_cast<int>(i) : -1;
        }
        return -1;
    }

    void set_hot(int row)
    {
        if (state_.hot == row)
            return;
        state_.hot = row;
        InvalidateRect(popup_, nullptr, FALSE);
    }

    // Steps to the next selectable row in a direction, round the ends.
    void move_hot(int step)
    {
        int count = static_cast<int>(state_.rows.size());
        int row = state_.hot;
        for (int tried = 0; tried < count; ++tried) {
            row = row < 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
            if (selectable(state_.rows[row])) {
                set_hot(row);
                return;
            }
        }
    }

    HWND popup_;
    PopupState& state_;
    bool dismissing_ = false;
    UINT closing_key_ = 0; // Alt or F10, pressed while the menu was open
    PopupOutcome outcome_;
};

} // namespace

PopupOutcome track_popup_menu(HMENU menu, int x, int y, UINT flags, HWND owner, PopupStart start)
{
    Menu* found = find_menu(menu);
    Tracking& session = tracking();
    if (!found || IsWindow(session.popup))
        return PopupOutcome {};
    auto state = std::make_unique<PopupState>();
    SIZE size = lay_out(*found, *state);
    if (start == PopupStart::FirstItemHot)
        state->hot = first_selectable(*state);
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    int left = std::clamp(x, 0, std::max(0, screen_width - size.cx));
    int top = std::clamp((flags & TPM_BOTTOMALIGN) ? y - size.cy : y, 0, std::max(0, screen_height - size.cy));
    HWND popup = CreateWindowExW(WS_EX_NOACTIVATE, kPopupClass, u"", WS_POPUP | WS_VISIBLE, left, top, size.cx, size.cy,
                                 owner, nullptr, nullptr, state.get());
    if (!popup)
        return PopupOutcome {};

    session = Tracking { popup, state.get(), false, menu };
    HWND active = GetActiveWindow();
    SetCapture(popup);
    PopupLoop loop(popup, *state);
    PopupOutcome outcome;
    for (;;) {
        if (session.cancelled || !IsWindow(popup) || GetActiveWindow() != active)
            break;
        MSG message;
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            // The outer loop must see the quit message too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        PopupLoop::Verdict verdict = loop.handle(message);
        if (verdict == PopupLoop::Verdict::Ended) {
            outcome = loop.outcome();
            break;
        }
        if (verdict == PopupLoop::Verdict::NotInput)
            DispatchMessageW(&message);
    }
    session = Tracking {};
    if (GetCapture() == popup)
        ReleaseCapture();
    if (IsWindow(popup))
        DestroyWindow(popup);
    return outcome;
}

HWND tracked_popup()
{
    HWND popup = tracking().popup;
    return IsWindow(popup) ? popup : nullptr;
}

HMENU tracked_popup_menu() { return tracked_popup() ? tracking().menu : nullptr; }

std::optional<RECT> tracked_popup_item_rect(int index)
{
    const Tracking& session = tracking();
    RECT window;
    if (!session.state || !GetWindowRect(session.popup, &window) || index < 0 ||
        static_cast<size_t>(index) >= session.state->rows.size())
        return std::nullopt;
    RECT rect = session.state->rows[index].rect;
    OffsetRect(&rect, window.left, window.top);
    return rect;
}

void cancel_popup_menu()
{
    Tracking& session = tracking();
    if (!session.popup)
        return;
    session.cancelled = true;
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

void register_popup_menu_class()
{
    WNDCLASSW popup {};
    popup.lpfnWndProc = popup_proc;
    popup.cbWndExtra = kControlStateBytes;
    popup.lpszClassName = kPopupClass;
    RegisterClassW(&popup);
}

} // namespace veltrane::platform

using namespace veltrane::platform;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPVOID)
{
    if (!find_menu(menu))
        return fail<BOOL>(ERROR_INVALID_MENU_HANDLE, FALSE);
    if (!IsWindow(owner))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    PopupOutcome outcome = track_popup_menu(menu, x, y, flags, owner);
    UINT command = outcome.end == PopupEnd::Chosen ? outcome.command : 0;
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(command);
    // As a menu does, the command comes after the popup has gone.
    if (command)
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}
