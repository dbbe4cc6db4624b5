// Windows: creation, destruction, the window tree and z-order, visibility,
// text and the window's own values.
#include "window/window_system.h"

#include "base/last_error.h"
#include "base/text.h"
#include "gdi/gdi_objects.h"

#include <algorithm>

namespace veltrane::platform {

// Creates, orders, shows and destroys the program's own windows, whose records live in a handle
// table inside one state object built on first use. CreateWindowExW adds a record, links its
// handle into the parent's children or the top-level list, and then sends the creation messages.
// DestroyWindow goes the other way: it hides the window, sends the last messages through the tree,
// unlinks it and frees the records. Window procedures can destroy windows while they handle a
// message, so code looks a handle up again after sending one instead of keeping the old pointer.
WindowSystem& system_state()
{
    static WindowSystem state;
    return state;
}

namespace {

// Takes the handle out of the list CreateWindowExW put it in, the parent's children or the top
// levels. Clearing screen_owner lets a later unowned top-level window claim the screen.
void unlink_window(Window& window)
{
    WindowSystem& state = system_state();
    if (window.parent) {
        if (Window* parent = find_window(window.parent))
            std::erase(parent->children, window.handle);
    } else {
        std::erase(state.top_levels, window.handle);
    }
    if (state.screen_owner == window.handle)
        state.screen_owner = nullptr;
}

void destroy_window_tree(HWND handle);

// Handles are gathered before the first DestroyWindow, since that call edits top_levels and would
// upset a loop over it. Windows owned by the owned ones go too, because DestroyWindow comes back
// here for each of them.
void destroy_owned_windows(HWND owner)
{
    std::vector<HWND> owned;
    for (HWND candidate : system_state().top_levels) {
        Window* window = find_window(candidate);
        if (window && window->owner == owner && !window->destroying)
            owned.push_back(candidate);
    }
    for (HWND window : owned)
        DestroyWindow(window);
}

// Sends the last messages but frees nothing; DestroyWindow does that afterwards. A parent hears
// WM_DESTROY before its children and WM_NCDESTROY after them. For P with one child C the order is
// P WM_DESTROY, C WM_DESTROY, C WM_NCDESTROY, P WM_NCDESTROY.
void destroy_window_tree(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return;
    send_message(*window, WM_DESTROY, 0, 0);
    window = find_window(handle);
    if (!window)
        return;
    // A copy, because the procedures called in the loop may add or remove children. Each handle is
    // looked up again before use for the same reason.
    std::vector<HWND> children = window->children;
    for (HWND child : children) {
        Window* child_window = find_window(child);
        if (child_window && !child_window->destroying) {
            // With the mark set first, a DestroyWindow call on this child from its own procedure
            // returns at once instead of starting a second teardown.
            child_window->destroying = true;
            forget_focus_within(child);
            destroy_window_tree(child);
        }
    }
    window = find_window(handle);
    if (!window)
        return;
    send_message(*window, WM_NCDESTROY, 0, 0);
}

RECT default_top_level_rect(int x, int y, int width, int height)
{
    SIZE screen = display().screen_size();
    RECT rect;
    rect.left = x == CW_USEDEFAULT ? 0 : x;
    // The default for x decides for y as well, and the default for width decides for height. On an
    // 800 by 480 screen, x = 10, y = 20 and a default width give left 10, top 20, right 810,
    // bottom 480 + 20 = 500, whatever height was passed.
    rect.top = x == CW_USEDEFAULT ? 0 : y;
    rect.right = rect.left + (width == CW_USEDEFAULT ? screen.cx : width);
    rect.bottom = rect.top + (width == CW_USEDEFAULT ? screen.cy : height);
    return rect;
}

// The desktop shows the screen with the main window's class icon.
void show_class_icon(const WindowClass& windowClass)
{
    const Icon* icon = find_icon(windowClass.icon);
    if (!icon)
        return;
    std::vector<cairo_surface_t*> images;
    for (const CairoSurface& image : icon->images)
        images.push_back(image.get());
    display().set_screen_icon(images);
}

} // namespace

// Gives null for another program's window as well as for an unknown handle, so code that changes a
// window through this lookup reaches our own ones alone. Queries that answer for both kinds use
// find_any_window.
Window* find_window(HWND handle)
{
    Window* window = system_state().windows.find(handle);
    if (!window || window->foreign_id)
        return nullptr;
    return window;
}

Window* find_any_window(HWND handle) { return system_state().windows.find(handle); }

// A window counts as its own descendant. The climb follows parents and not owners, so an owned
// dialog is not a descendant of its owner.
bool is_descendant(HWND handle, HWND ancestor)
{
    Window* window = find_window(handle);
    while (window) {
        if (window->handle == ancestor)
            return true;
        window = find_window(window->parent);
    }
    return false;
}

// Climbs to the first window without a parent, which may be the given one. The result is null if
// the handle, or a parent on the way up, is not in the table.
HWND top_level_of(HWND handle)
{
    Window* window = find_window(handle);
    while (window && window->parent)
        window = find_window(window->parent);
    return window ? window->handle : nullptr;
}

const std::vector<HWND>& own_top_levels() { return system_state().top_levels; }

// WS_VISIBLE must be set on the window and on each ancestor: a child with the bit set inside a
// hidden parent counts as hidden.
bool is_really_visible(const Window& window)
{
    const Window* current = &window;
    while (current) {
        if (!(current->style & WS_VISIBLE))
            return false;
        current = find_window(current->parent);
    }
    return true;
}

// Child windows and unknown handles are left alone. With the order A, B, C, D from the top and D
// owned by C, raising C collects C and D, puts C below D, and ends with D, C, A, B.
void bring_to_top(HWND handle)
{
    WindowSystem& state = system_state();
    Window* window = find_window(handle);
    if (!window || window->parent)
        return;
    // Owned windows stay above their owner: move the owner, then its owned
    // windows (in their present order) above it.
    std::vector<HWND> moving { handle };
    // The vector grows while the loop reads it, so windows owned by owned windows are found too.
    // The search in moving keeps a handle from being added twice, which also ends the loop if
    // owners formed a ring.
    for (size_t i = 0; i < moving.size(); ++i) {
        for (HWND candidate : state.top_levels) {
            Window* owned = find_window(candidate);
            if (owned && owned->owner == moving[i] && std::find(moving.begin(), moving.end(), candidate) == moving.end())
                moving.push_back(candidate);
        }
    }
    std::vector<HWND> ordered;
    for (HWND candidate : state.top_levels) {
        if (std::find(moving.begin(), moving.end(), candidate) != moving.end())
            ordered.push_back(candidate);
    }
    // The window itself goes under the windows it owns.
    std::erase(ordered, handle);
    ordered.push_back(handle);
    std::vector<HWND> rest;
    for (HWND candidate : state.top_levels) {
        if (std::find(moving.begin(), moving.end(), candidate) == moving.end())
            rest.push_back(candidate);
    }
    std::vector<HWND> before = state.top_levels;
    state.top_levels = ordered;
    state.top_levels.insert(state.top_levels.end(), rest.begin(), rest.end());
    // Raising a window that is on top already leaves the order as it was and asks for no repaint.
    if (before != state.top_levels)
        invalidate_screen_area(window_rect_on_screen(*window));
}

namespace {

// A fresh start drops windows nobody destroyed: the controls among them get
// their last message, so that their state goes with them. Nothing else is
// called: the procedures of the program or a test may rely on what is gone.
void release_remaining_controls()
{
    // Handles and procedures are copied out first, because a procedure may change the window table
    // while for_each is going through it.
    std::vector<std::pair<HWND, WNDPROC>> controls;
    system_state().windows.for_each([&](uint32_t handle, const Window& window) {
        if (window.window_class && window.window_class->system)
            controls.emplace_back(to_handle<HWND>(handle), window.window_class->procedure);
    });
    for (auto [handle, procedure] : controls) {
        // The message to one control may have removed another one further down the list.
        if (find_window(handle))
            procedure(handle, WM_NCDESTROY, 0, 0);
    }
}

} // namespace

void reset_window_system()
{
    WindowSystem& state = system_state();
    // This has to come before the table is cleared: afterwards find_window would find none of the
    // controls, and their last message would not be sent.
    release_remaining_controls();
    state.windows.clear();
    state.classes.clear();
    state.top_levels.clear();
    state.foreign_handles.clear();
    state.walk_cache.clear();
    state.walk_depth = 0;
    state.screen_owner = nullptr;
}

HWND screen_owner() { return system_state().screen_owner; }

} // namespace veltrane::platform

using namespace veltrane::platform;

// For a WS_CHILD window the parent must exist; for others the parent argument names the owner and
// may be null. The window is linked before WM_NCCREATE and WM_CREATE go out, so its procedure can
// already use the handle. Zero from the first message or -1 from the second destroys the window
// again and fails the call.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    WindowSystem& state = system_state();
    std::shared_ptr<WindowClass> window_class = find_class(class_name_of(className));
    if (!window_class)
        return fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    bool child = style & WS_CHILD;
    Window* parent_window = find_window(parent);
    if (child && !parent_window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);

    auto created = std::make_unique<Window>();
    created->window_class = window_class;
    created->procedure = window_class->procedure;
    created->instance = instance;
    // The bit is held back until the end. ShowWindow returns early when the style already says
    // visible, so with the bit set here there would be no WM_SHOWWINDOW, repaint or activation.
    created->style = style & ~WS_VISIBLE;
    created->ex_style = exStyle;
    created->text = std::u16string(view_of(windowName));
    // Bytes are rounded up to whole LONG_PTR slots, all zero at the start. With 8-byte slots, 12
    // bytes give (12 + 7) / 8 = 2 slots, and 0 bytes give none.
    created->extra.assign((window_class->window_extra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
    if (child) {
        created->parent = parent;
        // A child has no menu of its own: the argument carries the control id that GetDlgItem
        // looks for.
        created->id = reinterpret_cast<LONG_PTR>(menu);
        created->rect = x == CW_USEDEFAULT ? RECT {} : RECT { x, y, x + width, y + height };
    } else {
        // An owner is a top-level window, so passing a button as parent makes the window around
        // that button the owner.
        created->owner = parent_window ? top_level_of(parent) : nullptr;
        created->rect = default_top_level_rect(x, y, width, height);
    }
    // Taken before the table gets ownership, since the move leaves created empty. If add gives no
    // handle, the call returns before this pointer is used again.
    Window* window = created.get();
    HWND handle = to_handle<HWND>(state.windows.add(std::move(created)));
    if (!handle)
        return fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    window->handle = handle;

    if (child) {
        // The front of the list is the top of the z-order, so a new child starts above its
        // siblings.
        parent_window->children.insert(parent_window->children.begin(), handle);
    } else {
        state.top_levels.insert(state.top_levels.begin(), handle);
        // Owned windows go above their owner, which is where the top already is.
        bool screen_candidate = !window->owner && !(exStyle & WS_EX_NOACTIVATE) && !state.screen_owner;
        if (screen_candidate) {
            state.screen_owner = handle;
            display().set_screen_identity(window_class->name, window->text);
            show_class_icon(*window_class);
        }
    }

    // Position and size come from the worked-out rectangle, so a procedure sees real numbers where
    // the caller passed CW_USEDEFAULT. The style is the caller's, with WS_VISIBLE still in it.
    CREATESTRUCTW create {};
    create.lpCreateParams = parameter;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.x = window->rect.left;
    create.y = window->rect.top;
    create.cx = window->rect.right - window->rect.left;
    create.cy = window->rect.bottom - window->rect.top;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    if (!send_message(*window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        send_message(*window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
    }
    // A procedure may accept creation and still have destroyed its window by now, in which case
    // the call fails instead of returning a dead handle.
    window = find_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    window->created = true;
    // SW_SHOWNA keeps a WS_EX_NOACTIVATE window from taking the activation as it appears.
    if (style & WS_VISIBLE)
        ShowWindow(handle, child || (exStyle & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    return handle;
}

// Owned windows are destroyed first, then this one is hidden, told and freed together with its
// children. A further call on a window whose destruction is under way returns TRUE and does
// nothing, so a procedure may call this while handling WM_DESTROY.
BOOL DestroyWindow(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (window->destroying)
        return TRUE;
    window->destroying = true;
    if (!window->parent)
        destroy_owned_windows(handle);
    window = find_window(handle);
    if (!window)
        return TRUE;
    // Area and visibility are read before the style bit is cleared, since is_really_visible would
    // answer false afterwards and the uncovered area would not be repainted.
    RECT area = window_rect_on_screen(*window);
    bool was_visible = is_really_visible(*window);
    if (window->style & WS_VISIBLE) {
        window->style &= ~WS_VISIBLE;
        if (was_visible)
            invalidate_screen_area(area);
    }
    forget_focus_within(handle);
    on_window_hidden_or_destroyed(handle);
    destroy_window_tree(handle);

    // Free the whole tree once every window in it has had its last message.
    std::vector<HWND> doomed { handle };
    // Each member's children are appended while the loop runs, so the list reaches the whole
    // depth: P with children C and D, and G inside C, gives P, C, D, G. The index stays good when
    // an insertion moves the storage, which an iterator would not.
    for (size_t i = 0; i < doomed.size(); ++i) {
        if (Window* member = find_window(doomed[i]))
            doomed.insert(doomed.end(), member->children.begin(), member->children.end());
    }
    // Unlinking reads the record, so it must come before the removal below. The descendants need
    // no unlinking, as the lists that name them are freed with their parents.
    if ((window = find_window(handle)))
        unlink_window(*window);
    for (HWND member : doomed) {
        forget_window_messages(member);
        system_state().windows.remove(member);
    }
    return TRUE;
}

// A record for another program's window is not proof enough: foreign_info must still know the
// window, from the listing during a walk and from the display otherwise.
BOOL IsWindow(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return FALSE;
    if (window->foreign_id)
        return foreign_info(*window).has_value();
    return TRUE;
}

// Siblings are the parent's children, or the top levels for a window without a parent, topmost
// first. In A, B, C, GW_HWNDNEXT from B gives C below it and GW_HWNDPREV gives A above it. Running
// off either end gives null without setting an error.
HWND GetWindow(HWND handle, UINT relation)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    // Gives siblings something to point to when the parent's record is gone; the searches below
    // then find nothing.
    static const std::vector<HWND> none;
    const std::vector<HWND>* siblings = &system_state().top_levels;
    if (window->parent) {
        Window* parent = find_window(window->parent);
        siblings = parent ? &parent->children : &none;
    }
    auto position = std::find(siblings->begin(), siblings->end(), handle);
    switch (relation) {
    case GW_OWNER:
        return window->owner;
    case GW_CHILD:
        return window->children.empty() ? nullptr : window->children.front();
    case GW_HWNDFIRST:
        return !siblings->empty() ? siblings->front() : nullptr;
    case GW_HWNDLAST:
        return !siblings->empty() ? siblings->back() : nullptr;
    case GW_HWNDNEXT:
        return position != siblings->end() && position + 1 != siblings->end() ? *(position + 1) : nullptr;
    case GW_HWNDPREV:
        return position != siblings->end() && position != siblings->begin() ? *(position - 1) : nullptr;
    default:
        return fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
    }
}

// Looks at direct children only, from the top down, so if two share an id the upper one is
// returned.
HWND GetDlgItem(HWND dialog, int id)
{
    Window* window = find_window(dialog);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    for (HWND child : window->children) {
        Window* control = find_window(child);
        if (control && static_cast<int>(control->id) == id)
            return child;
    }
    return fail<HWND>(ERROR_NOT_FOUND, nullptr);
}

int GetDlgCtrlID(HWND handle)
{
    Window* window = find_window(handle);
    if (!window || !window->parent)
        return fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    return static_cast<int>(window->id);
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id)
        return foreign_window_long(*window, index);
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_STYLE:
        // Passing through LONG extends the sign, as a 32-bit style does in a 64-bit result:
        // 0x80000000 comes back as 0xFFFFFFFF80000000. Casting to DWORD gives the style bits
        // again.
        return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window->ex_style));
    case GWLP_USERDATA:
        return window->user_data;
    case GWLP_ID:
        return window->id;
    default:
        // An index from zero up is a byte offset into the extra storage and must fall on a slot
        // boundary. With two 8-byte slots, 0 and 8 are accepted, while 4 and 16 are refused.
        if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
            static_cast<size_t>(index) / sizeof(LONG_PTR) < window->extra.size())
            return window->extra[index / sizeof(LONG_PTR)];
        return fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
    }
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
    // Read before the switch overwrites it, because the old value is what the caller gets back.
    LONG_PTR previous = GetWindowLongPtrW(handle, index);
    switch (index) {
    case GWLP_WNDPROC:
        window->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWL_STYLE: {
        // Visibility and enablement change only through their own calls.
        DWORD kept = window->style & (WS_VISIBLE | WS_DISABLED);
        window->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_DISABLED)) | kept;
        invalidate_frame(*window);
        break;
    }
    case GWL_EXSTYLE:
        window->ex_style = static_cast<DWORD>(value);
        invalidate_frame(*window);
        break;
    case GWLP_USERDATA:
        window->user_data = value;
        break;
    case GWLP_ID:
        window->id = value;
        break;
    default:
        if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
            static_cast<size_t>(index) / sizeof(LONG_PTR) < window->extra.size()) {
            window->extra[index / sizeof(LONG_PTR)] = value;
            break;
        }
        return fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
    }
    // An old value of 0 looks just like a failure, so the error is cleared to let the caller tell
    // them apart with GetLastError.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrW(window, index, value)); }

BOOL SetWindowTextW(HWND handle, LPCWSTR text)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    window->text = std::u16string(view_of(text));
    // The screen carries this window's title as part of its identity, so the two have to change
    // together.
    if (handle == system_state().screen_owner)
        display().set_screen_identity(window->window_class->name, window->text);
    invalidate_frame(*window);
    return TRUE;
}

// The result tells whether the style had WS_VISIBLE before the call, not whether the call worked.
// If the bit would stay as it is, no message is sent and nothing is repainted.
BOOL ShowWindow(HWND handle, int command)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    bool was_visible = window->style & WS_VISIBLE;
    bool show = command != SW_HIDE;
    if (show == was_visible)
        return was_visible;
    send_message(*window, WM_SHOWWINDOW, show, 0);
    if (!(window = find_window(handle)))
        return was_visible;
    if (show) {
        // The bit is set before the visibility test, which reads it. The hiding branch below needs
        // the reverse order: it tests and measures first and clears the bit afterwards.
        window->style |= WS_VISIBLE;
        if (is_really_visible(*window))
            invalidate_screen_area(window_rect_on_screen(*window));
        if (!window->parent) {
            if (handle == system_state().screen_owner)
                display().show_screen();
            // A top-level window shown without activation is still raised to the top of the
            // z-order.
            bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && can_activate(*window);
            if (activate)
                activate_window(handle, WA_ACTIVE);
            else
                bring_to_top(handle);
        }
    } else {
        bool was_really_visible = is_really_visible(*window);
        RECT area = window_rect_on_screen(*window);
        window->style &= ~WS_VISIBLE;
        if (was_really_visible)
            invalidate_screen_area(area);
        forget_focus_within(handle);
        on_window_hidden_or_destroyed(handle);
    }
    return was_visible;
}

