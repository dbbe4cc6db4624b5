// Window classes: registration, lookup by name, and what a class holds.
#include "window/window_system.h"

#include "base/last_error.h"
#include "base/text.h"

#include <algorithm>

namespace veltrane::platform {

// Keeps the registered window classes in one shared list and answers queries by name from it.
// Names pass through class_name_of first, which turns integer atoms into text, so both forms take
// the same path into find_class. That lookup ignores case and hands out shared ownership, so a
// class outlives its removal from the list for as long as somebody holds the pointer.
// GetClassNameW starts from a window instead and takes the name from its class, or from the
// display for another program's window.
std::shared_ptr<WindowClass> find_class(std::u16string_view name)
{
    for (const auto& candidate : system_state().classes) {
        if (equal_ignoring_case(candidate->name, name))
            return candidate;
    }
    return nullptr;
}

// A value below 0x10000 is an integer packed into the pointer and must not be dereferenced: 32770
// becomes "#32770", and null becomes "#0".
std::u16string class_name_of(LPCWSTR name)
{
    if (IS_INTRESOURCE(name))
        return u"#" + from_utf8(std::to_string(reinterpret_cast<uintptr_t>(name)));
    return std::u16string(view_of(name));
}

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
    // A negative byte count is taken as zero, because CreateWindowExW sizes each window's extra
    // storage from this number.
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
    // The pointer leads into the stored class's own string, so it is good for as long as that
    // class object lives.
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
