// Window classes and windows: creation, destruction, the window tree, z-order,
// placement, text, and the walk over top-level windows (ours and others').
#include "window/window.h"

#include "base/handle_table.h"
#include "base/last_error.h"
#include "base/text.h"
#include "controls/system_classes.h"
#include "display/display.h"

#include <algorithm>
#include <map>

namespace veltrane::platform {

namespace {

struct WindowSystem {
    HandleTable<Window> windows { HandleKind::Window };
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::vector<HWND> top_levels; // ours, topmost first
    std::map<uint64_t, HWND> foreign_handles;
    // What the display told at the start of the current EnumWindows, so the
    // queries made during the walk need no further round trips.
    std::map<uint64_t, ForeignWindow> walk_cache;
    int walk_depth = 0;
    HWND screen_owner = nullptr; // the window whose identity the screen carries
};

WindowSystem& system_state()
{
    static WindowSystem state;
    return state;
}

std::shared_ptr<WindowClass> find_class(std::u16string_view name)
{
    ensure_system_classes();
    for (const auto& candidate : system_state().classes) {
        if (equal_ignoring_case(candidate->name, name))
            return candidate;
    }
    return nullptr;
}

std::u16string class_name_of(LPCWSTR name)
{
    if (IS_INTRESOURCE(name))
        return u"#" + from_utf8(std::to_string(reinterpret_cast<uintptr_t>(name)));
    return std::u16string(view_of(name));
}

std::optional<ForeignWindow> foreign_info(const Window& window)
{
    WindowSystem& state = system_state();
    if (state.walk_depth > 0) {
        auto cached = state.walk_cache.find(*window.foreign_id);
        if (cached == state.walk_cache.end())
            return std::nullopt;
        return cached->second;
    }
    return display().query_window(*window.foreign_id);
}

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

void destroy_window_tree(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return;
    send_message(*window, WM_DESTROY, 0, 0);
    window = find_window(handle);
    if (!window)
        return;
    std::vector<HWND> children = window->children;
    for (HWND child : children) {
        Window* child_window = find_window(child);
        if (child_window && !child_window->destroying) {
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
    rect.top = x == CW_USEDEFAULT ? 0 : y;
    rect.right = rect.left + (width == CW_USEDEFAULT ? screen.cx : width);
    rect.bottom = rect.top + (width == CW_USEDEFAULT ? screen.cy : height);
    return rect;
}

} // namespace

Window* find_window(HWND handle)
{
    Window* window = system_state().windows.find(handle);
    if (!window || window->foreign_id)
        return nullptr;
    return window;
}

Window* find_any_window(HWND handle) { return system_state().windows.find(handle); }

bool is_top_level(const Window& window) { return window.parent == nullptr; }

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

HWND top_level_of(HWND handle)
{
    Window* window = find_window(handle);
    while (window && window->parent)
        window = find_window(window->parent);
    return window ? window->handle : nullptr;
}

const std::vector<HWND>& own_top_levels() { return system_state().top_levels; }

FrameInsets frame_insets(const Window& window)
{
    FrameInsets insets;
    if ((window.style & WS_CAPTION) == WS_CAPTION) {
        insets = { 1, 1 + kCaptionHeight, 1, 1, kCaptionHeight };
    } else if (window.style & (WS_BORDER | WS_DLGFRAME)) {
        insets = { 1, 1, 1, 1, 0 };
    }
    if (window.style & WS_VSCROLL)
        insets.right += GetSystemMetrics(SM_CXVSCROLL);
    return insets;
}

RECT window_rect_on_screen(const Window& window)
{
    RECT rect = window.rect;
    if (window.parent) {
        if (Window* parent = find_window(window.parent)) {
            RECT origin = client_rect_on_screen(*parent);
            OffsetRect(&rect, origin.left, origin.top);
        }
    }
    return rect;
}

RECT client_rect_on_screen(const Window& window)
{
    RECT rect = window_rect_on_screen(window);
    FrameInsets insets = frame_insets(window);
    rect.left += insets.left;
    rect.top += insets.top;
    rect.right = std::max(rect.left, rect.right - insets.right);
    rect.bottom = std::max(rect.top, rect.bottom - insets.bottom);
    return rect;
}

RECT client_rect(const Window& window)
{
    RECT screen = client_rect_on_screen(window);
    return RECT { 0, 0, screen.right - screen.left, screen.bottom - screen.top };
}

std::optional<RECT> caption_button_rect(const Window& window)
{
    if (!(window.ex_style & WS_EX_CAPTIONOKBTN) || (window.style & WS_CAPTION) != WS_CAPTION)
        return std::nullopt;
    RECT frame = window_rect_on_screen(window);
    RECT button { frame.right - 1 - 40, frame.top + 1 + 2, frame.right - 1 - 4, frame.top + 1 + kCaptionHeight - 2 };
    return button;
}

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

void bring_to_top(HWND handle)
{
    WindowSystem& state = system_state();
    Window* window = find_window(handle);
    if (!window || window->parent)
        return;
    // Owned windows stay above their owner: move the owner, then its owned
    // windows (in their present order) above it.
    std::vector<HWND> moving { handle };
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
    if (before != state.top_levels)
        invalidate_screen_area(window_rect_on_screen(*window));
}

HWND handle_for_foreign(uint64_t id)
{
    WindowSystem& state = system_state();
    auto found = state.foreign_handles.find(id);
    if (found != state.foreign_handles.end() && state.windows.find(found->second))
        return found->second;
    auto window = std::make_unique<Window>();
    window->foreign_id = id;
    Window* stored = window.get();
    HWND handle = to_handle<HWND>(state.windows.add(std::move(window)));
    stored->handle = handle;
    state.foreign_handles[id] = handle;
    return handle;
}

void reset_window_system()
{
    WindowSystem& state = system_state();
    state.windows.clear();
    state.classes.clear();
    state.top_levels.clear();
    state.foreign_handles.clear();
    state.walk_cache.clear();
    state.walk_depth = 0;
    state.screen_owner = nullptr;
    forget_system_classes();
}

HWND screen_owner() { return system_state().screen_owner; }

} // namespace veltrane::platform

using namespace veltrane::platform;

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
    std::u16string name = class_name_of(windowClass->lpszClassName);
    if (find_class(name))
        return fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
    auto stored = std::make_shared<WindowClass>();
    stored->name = name;
    stored->style = windowClass->style;
    stored->procedure = windowClass->lpfnWndProc;
    stored->window_extra = std::max(0, windowClass->cbWndExtra);
    stored->instance = windowClass->hInstance;
    stored->icon = windowClass->hIcon;
    stored->background = windowClass->hbrBackground;
    system_state().classes.push_back(stored);
    return static_cast<ATOM>(0xC000 + system_state().classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    std::shared_ptr<WindowClass> found = find_class(class_name_of(className));
    if (!found)
        return fail<BOOL>(ERROR_CANNOT_FIND_WND_CLASS, FALSE);
    std::erase(system_state().classes, found);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* windowClass)
{
    std::shared_ptr<WindowClass> found = find_class(class_name_of(className));
    if (!found || !windowClass)
        return fail<BOOL>(ERROR_CANNOT_FIND_WND_CLASS, FALSE);
    *windowClass = WNDCLASSW {};
    windowClass->style = found->style;
    windowClass->lpfnWndProc = found->procedure;
    windowClass->cbWndExtra = found->window_extra;
    windowClass->hInstance = found->instance;
    windowClass->hIcon = found->icon;
    windowClass->hbrBackground = found->background;
    windowClass->lpszClassName = found->name.c_str();
    return TRUE;
}

int GetClassNameW(HWND handle, LPWSTR className, int capacity)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        // A walk's listing has no class names; the desktop is asked instead.
        if (info && !info->class_name)
            info = display().query_window(*window->foreign_id);
        if (!info || !info->class_name)
            return fail(ERROR_INVALID_WINDOW_HANDLE, 0);
        return copy_to_buffer(*info->class_name, className, capacity);
    }
    return copy_to_buffer(window->window_class->name, className, capacity);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    WindowSystem& state = system_state();
    std::shared_ptr<WindowClass> windowClass = find_class(class_name_of(className));
    if (!windowClass)
        return fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    bool child = style & WS_CHILD;
    Window* parentWindow = find_window(parent);
    if (child && !parentWindow)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);

    auto created = std::make_unique<Window>();
    created->window_class = windowClass;
    created->procedure = windowClass->procedure;
    created->instance = instance;
    created->style = style & ~WS_VISIBLE;
    created->ex_style = exStyle;
    created->text = std::u16string(view_of(windowName));
    created->extra.assign((windowClass->window_extra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
    if (child) {
        created->parent = parent;
        created->id = reinterpret_cast<LONG_PTR>(menu);
        created->rect = x == CW_USEDEFAULT ? RECT {} : RECT { x, y, x + width, y + height };
    } else {
        created->owner = parentWindow ? top_level_of(parent) : nullptr;
        created->rect = default_top_level_rect(x, y, width, height);
    }
    Window* window = created.get();
    HWND handle = to_handle<HWND>(state.windows.add(std::move(created)));
    if (!handle)
        return fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    window->handle = handle;

    if (child) {
        parentWindow->children.insert(parentWindow->children.begin(), handle);
    } else {
        state.top_levels.insert(state.top_levels.begin(), handle);
        // Owned windows go above their owner, which is where the top already is.
        bool screenCandidate = !window->owner && !(exStyle & WS_EX_NOACTIVATE) && !state.screen_owner;
        if (screenCandidate) {
            state.screen_owner = handle;
            display().set_screen_identity(windowClass->name, window->text);
        }
    }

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
    window = find_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    window->created = true;
    if (style & WS_VISIBLE)
        ShowWindow(handle, child || (exStyle & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    return handle;
}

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
    RECT area = window_rect_on_screen(*window);
    bool wasVisible = is_really_visible(*window);
    if (window->style & WS_VISIBLE) {
        window->style &= ~WS_VISIBLE;
        if (wasVisible)
            invalidate_screen_area(area);
    }
    forget_focus_within(handle);
    on_window_hidden_or_destroyed(handle);
    destroy_window_tree(handle);

    // Free the whole tree once every window in it has had its last message.
    std::vector<HWND> doomed { handle };
    for (size_t i = 0; i < doomed.size(); ++i) {
        if (Window* member = find_window(doomed[i]))
            doomed.insert(doomed.end(), member->children.begin(), member->children.end());
    }
    if ((window = find_window(handle)))
        unlink_window(*window);
    for (HWND member : doomed) {
        forget_window_messages(member);
        system_state().windows.remove(member);
    }
    return TRUE;
}

BOOL IsWindow(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return FALSE;
    if (window->foreign_id)
        return foreign_info(*window).has_value();
    return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    WindowSystem& state = system_state();
    auto matches = [&](std::u16string_view windowClass, std::u16string_view title) {
        if (className && !equal_ignoring_case(class_name_of(className), windowClass))
            return false;
        if (windowName && !equal_ignoring_case(view_of(windowName), title))
            return false;
        return true;
    };
    for (HWND candidate : state.top_levels) {
        Window* window = find_window(candidate);
        if (window && !window->destroying && matches(window->window_class->name, window->text))
            return candidate;
    }
    WindowFields fields = className ? WindowFields::WalkAndClass : WindowFields::Walk;
    for (const ForeignWindow& foreign : display().list_windows(fields)) {
        if (foreign.id != kOwnScreen && matches(foreign.class_name.value_or(u""), foreign.title))
            return handle_for_foreign(foreign.id);
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter)
{
    if (!callback)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    WindowSystem& state = system_state();
    std::vector<ForeignWindow> listing = display().list_windows(WindowFields::Walk);
    if (state.walk_depth++ == 0) {
        state.walk_cache.clear();
        for (const ForeignWindow& foreign : listing)
            state.walk_cache[foreign.id] = foreign;
    }
    // The order is fixed before the first callback: windows made or destroyed
    // by a callback do not change which windows the walk visits.
    std::vector<HWND> order;
    bool ownPlaced = false;
    auto placeOwn = [&] {
        for (HWND own : state.top_levels)
            order.push_back(own);
        ownPlaced = true;
    };
    for (const ForeignWindow& foreign : listing) {
        if (foreign.id == kOwnScreen) {
            if (!ownPlaced)
                placeOwn();
        } else {
            order.push_back(handle_for_foreign(foreign.id));
        }
    }
    if (!ownPlaced)
        placeOwn();
    BOOL result = TRUE;
    for (HWND handle : order) {
        if (!find_any_window(handle))
            continue;
        if (!callback(handle, parameter)) {
            result = FALSE;
            break;
        }
    }
    if (--state.walk_depth == 0)
        state.walk_cache.clear();
    return result;
}

HWND GetParent(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        if (!info || !info->owner)
            return nullptr;
        return handle_for_foreign(info->owner);
    }
    return window->parent ? window->parent : window->owner;
}

HWND GetWindow(HWND handle, UINT relation)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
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
    Window* window = find_window(handle);
    if (!window)
        return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window->ex_style));
    case GWLP_USERDATA:
        return window->user_data;
    case GWLP_ID:
        return window->id;
    default:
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
    SetLastError(ERROR_SUCCESS);
    return previous;
}

LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrW(window, index, value)); }

int GetWindowTextW(HWND handle, LPWSTR text, int capacity)
{
    if (text && capacity > 0)
        text[0] = 0;
    Window* window = find_any_window(handle);
    if (!window)
        return fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        return info ? copy_to_buffer(info->title, text, capacity) : fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    }
    return copy_to_buffer(window->text, text, capacity);
}

int GetWindowTextLengthW(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        return info ? static_cast<int>(info->title.size()) : 0;
    }
    return static_cast<int>(window->text.size());
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    window->text = std::u16string(view_of(text));
    if (handle == system_state().screen_owner)
        display().set_screen_identity(window->window_class->name, window->text);
    invalidate_frame(*window);
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        if (!info || !info->process_id)
            return fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
        if (processId)
            *processId = *info->process_id;
        return *info->process_id;
    }
    DWORD own = GetCurrentProcessId();
    if (processId)
        *processId = own;
    return own;
}

BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    Window* window = find_window(handle);
    if (!window || !rect)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    *rect = window_rect_on_screen(*window);
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect)
{
    Window* window = find_window(handle);
    if (!window || !rect)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    *rect = client_rect(*window);
    return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT before = window_rect_on_screen(*window);
    RECT rect = window->rect;
    if (!(flags & SWP_NOMOVE))
        OffsetRect(&rect, x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(0, width);
        rect.bottom = rect.top + std::max(0, height);
    }
    bool moved = rect.left != window->rect.left || rect.top != window->rect.top;
    bool sized = (rect.right - rect.left) != (window->rect.right - window->rect.left) ||
                 (rect.bottom - rect.top) != (window->rect.bottom - window->rect.top);
    window->rect = rect;
    if ((moved || sized) && is_really_visible(*window)) {
        invalidate_screen_area(before);
        invalidate_screen_area(window_rect_on_screen(*window));
    }
    if (!(flags & SWP_NOZORDER) && !window->parent)
        bring_to_top(handle);
    if (moved)
        SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (sized)
        SendMessageW(handle, WM_SIZE, 0, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND handle, int command)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    bool wasVisible = window->style & WS_VISIBLE;
    bool show = command != SW_HIDE;
    if (show == wasVisible)
        return wasVisible;
    send_message(*window, WM_SHOWWINDOW, show, 0);
    if (!(window = find_window(handle)))
        return wasVisible;
    if (show) {
        window->style |= WS_VISIBLE;
        if (is_really_visible(*window))
            invalidate_screen_area(window_rect_on_screen(*window));
        if (!window->parent) {
            if (handle == system_state().screen_owner)
                display().show_screen();
            bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && can_activate(*window);
            if (activate)
                activate_window(handle, WA_ACTIVE);
            else
                bring_to_top(handle);
        }
    } else {
        bool wasReallyVisible = is_really_visible(*window);
        RECT area = window_rect_on_screen(*window);
        window->style &= ~WS_VISIBLE;
        if (wasReallyVisible)
            invalidate_screen_area(area);
        forget_focus_within(handle);
        on_window_hidden_or_destroyed(handle);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return FALSE;
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        return info && info->visible;
    }
    return is_really_visible(*window);
}

BOOL ClientToScreen(HWND handle, LPPOINT point)
{
    Window* window = find_window(handle);
    if (!window || !point)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT client = client_rect_on_screen(*window);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point)
{
    Window* window = find_window(handle);
    if (!window || !point)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT client = client_rect_on_screen(*window);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

namespace {

HWND deepest_child_at(HWND handle, POINT point)
{
    Window* window = find_window(handle);
    if (!window)
        return nullptr;
    RECT client = client_rect_on_screen(*window);
    if (!PtInRect(&client, point))
        return handle;
    for (HWND child : window->children) {
        Window* candidate = find_window(child);
        if (!candidate || !(candidate->style & WS_VISIBLE))
            continue;
        RECT area = window_rect_on_screen(*candidate);
        if (PtInRect(&area, point))
            return deepest_child_at(child, point);
    }
    return handle;
}

} // namespace

HWND WindowFromPoint(POINT point)
{
    for (HWND handle : system_state().top_levels) {
        Window* window = find_window(handle);
        if (!window || !(window->style & WS_VISIBLE) || window->destroying)
            continue;
        RECT area = window_rect_on_screen(*window);
        if (PtInRect(&area, point))
            return deepest_child_at(handle, point);
    }
    return nullptr;
}

int GetSystemMetrics(int index)
{
    SIZE screen = display().screen_size();
    switch (index) {
    case SM_CXSCREEN:
        return screen.cx;
    case SM_CYSCREEN:
        return screen.cy;
    case SM_CXVSCROLL:
        return 12;
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 8;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT parameter, PVOID value, UINT winIni)
{
    if (action != SPI_GETWORKAREA || !value)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    SIZE screen = display().screen_size();
    *static_cast<RECT*>(value) = RECT { 0, 0, screen.cx, screen.cy };
    return TRUE;
}
