// The walk over top-level windows, ours and other programs', and the
// queries it makes, answered for other programs' windows from the display.
#include "window/window_system.h"

#include "base/last_error.h"
#include "base/text.h"
#include "process/proc_reader.h"
#include "process/window_processes.h"

#include <unordered_set>

namespace veltrane::platform {

// Lists and finds top-level windows across the desktop and answers queries about them, reading our
// own from the window table and other programs' from the display. handle_for_foreign gives a
// display id a record in that same table, so one kind of handle serves both, and each new listing
// retires the records it no longer mentions. EnumWindows copies its listing into walk_cache and
// keeps walk_depth above zero while callbacks run; during that time foreign_info answers from the
// cache, and otherwise it asks the display.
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

// The styles are put together from what the display reports. A visible window with an owner gets
// WS_VISIBLE | WS_POPUP, which is 0x90000000, sign-extended like our own styles. Other indexes are
// refused before the display is asked.
LONG_PTR foreign_window_long(const Window& window, int index)
{
    if (index != GWL_STYLE && index != GWL_EXSTYLE)
        return fail<LONG_PTR>(ERROR_ACCESS_DENIED, 0);
    std::optional<ForeignWindow> info = foreign_info(window);
    if (!info)
        return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
    DWORD style = index == GWL_STYLE ? (info->visible ? WS_VISIBLE : 0) | (info->owner ? WS_POPUP : 0)
                                     : (info->tool_window ? WS_EX_TOOLWINDOW : 0);
    return static_cast<LONG_PTR>(static_cast<LONG>(style));
}

namespace {

// Slots of the window table other programs' windows never take: however
// many windows one client makes, our menus, boxes and dialogs still open.
constexpr size_t kSlotsForOwnWindows = 1024;

} // namespace

// An id keeps its handle for as long as the record exists, so repeated listings give the caller
// equal handles. A map entry whose record has gone is dropped and replaced by a new one.
HWND handle_for_foreign(uint64_t id)
{
    WindowSystem& state = system_state();
    if (auto found = state.foreign_handles.find(id); found != state.foreign_handles.end()) {
        if (state.windows.find(found->second))
            return found->second;
        state.foreign_handles.erase(found);
    }
    auto window = std::make_unique<Window>();
    window->foreign_id = id;
    window->first_listed = ticks_since_boot();
    // A table with no room beside our own windows' share refuses the record
    // and frees it: only a handle it gave leads back to one.
    uint32_t value = state.windows.add(std::move(window), kSlotsForOwnWindows);
    if (!value)
        return fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    HWND handle = to_handle<HWND>(value);
    // The unique_ptr was emptied by the move, so the record is reached through the table to be
    // told its own handle.
    state.windows.find(handle)->handle = handle;
    state.foreign_handles[id] = handle;
    return handle;
}

void retire_foreign(uint64_t id)
{
    WindowSystem& state = system_state();
    auto found = state.foreign_handles.find(id);
    if (found == state.foreign_handles.end())
        return;
    // The record and the map entry go together, so that an id that turns up again starts with a
    // new record.
    state.windows.remove(found->second);
    state.foreign_handles.erase(found);
}

namespace {

// A listing is the whole desktop: a window it leaves out is gone, and its
// handle with it. Should it come back, it gets a new one.
void retire_foreign_missing_from(const std::vector<ForeignWindow>& listing)
{
    WindowSystem& state = system_state();
    std::unordered_set<uint64_t> listed;
    for (const ForeignWindow& foreign : listing) {
        listed.insert(foreign.id);
        // An owner may be missing from the listing itself, yet GetParent can have given out a
        // handle for it. Counting it as listed keeps that handle alive.
        if (foreign.owner)
            listed.insert(foreign.owner);
    }
    // The ids are gathered first because retire_foreign erases from the map this loop goes
    // through.
    std::vector<uint64_t> gone;
    for (const auto& [id, handle] : state.foreign_handles) {
        if (!listed.count(id))
            gone.push_back(id);
    }
    for (uint64_t id : gone)
        retire_foreign(id);
}

std::vector<ForeignWindow> list_foreign_windows(WindowFields fields)
{
    std::vector<ForeignWindow> listing = display().list_windows(fields);
    retire_foreign_missing_from(listing);
    return listing;
}

} // namespace

} // namespace veltrane::platform

using namespace veltrane::platform;

// A null class or title matches anything. Our own windows are tried first, from the top down, and
// the display is asked for a listing only if none of them fits. A window without a known class
// name is compared as if the name were empty.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    WindowSystem& state = system_state();
    auto matches = [&](std::u16string_view window_class, std::u16string_view title) {
        if (className && !equal_ignoring_case(class_name_of(className), window_class))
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
    for (const ForeignWindow& foreign : list_foreign_windows(WindowFields::ClassAndTitle)) {
        // The kOwnScreen entry stands for our own windows, which the loop above has already
        // searched.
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
    std::vector<ForeignWindow> listing = list_foreign_windows(WindowFields::Walk);
    // A callback may start another walk. Only the outermost one fills the cache, and the depth
    // count keeps it in place until that walk ends.
    if (state.walk_depth++ == 0) {
        state.walk_cache.clear();
        for (const ForeignWindow& foreign : listing)
            state.walk_cache[foreign.id] = foreign;
    }
    // The order is fixed before the first callback: windows made or destroyed
    // by a callback do not change which windows the walk visits.
    std::vector<HWND> order;
    bool own_placed = false;
    // Our windows take the place of the screen that shows them. If the listing is X, our screen, Y
    // and our top levels are A, B, the order becomes X, A, B, Y. Without a screen entry they are
    // added at the end.
    auto place_own = [&] {
        for (HWND own : state.top_levels)
            order.push_back(own);
        own_placed = true;
    };
    for (const ForeignWindow& foreign : listing) {
        if (foreign.id == kOwnScreen) {
            if (!own_placed)
                place_own();
        } else {
            order.push_back(handle_for_foreign(foreign.id));
        }
    }
    if (!own_placed)
        place_own();
    BOOL result = TRUE;
    for (HWND handle : order) {
        // A window that an earlier callback destroyed has no record any more and is passed over.
        if (!find_any_window(handle))
            continue;
        if (!callback(handle, parameter)) {
            result = FALSE;
            break;
        }
    }
    // Once the outermost walk is over the cached answers would go stale, so later queries ask the
    // display again.
    if (--state.walk_depth == 0)
        state.walk_cache.clear();
    return result;
}

// A window without a parent answers with its owner, which may be null. The owner of another
// program's window gets a handle here if it had none yet.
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

int GetWindowTextW(HWND handle, LPWSTR text, int capacity)
{
    // Emptied before the lookup, so a failed call leaves an empty string in the caller's buffer.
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

// The terminating zero is not counted, so a buffer for GetWindowTextW needs room for one more
// character.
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

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->foreign_id) {
        std::optional<ForeignWindow> info = foreign_info(*window);
        // The display may know a window but not its process; that fails too and leaves processId
        // unwritten.
        if (!info || !info->process_id)
            return fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
        note_window_process(*info->process_id, window->first_listed);
        if (processId)
            *processId = *info->process_id;
        return *info->process_id;
    }
    DWORD own = GetCurrentProcessId();
    if (processId)
        *processId = own;
    return own;
}

// Our own windows also need visible ancestors, while for others the display's flag decides. A
// window the display no longer knows counts as not visible.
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
