// Popup menus: a menu's items in a top-level window that never takes
// activation, tracked in a loop of their own until an item is chosen or the
// menu is dismissed.
#pragma once

#include <windows.h>

#include <optional>

namespace veltrane::platform {

enum class PopupEnd {
    Chosen,        // an item was tapped, Enter or its access key pressed: command holds its id
    Dismissed,     // Escape, Alt or F10, a change of activation, the popup or loop going away
    TappedOutside, // a tap outside the popup: tap holds where, on the screen
    Left,          // the Left or Right key: a menu bar moves to its neighbour
    Right,
};

struct PopupOutcome {
    PopupEnd end = PopupEnd::Dismissed;
    UINT command = 0;
    POINT tap {};
};

// Where the highlight starts: a menu opened from the keyboard starts on its
// first item, as the system's do; one opened by a tap on none.
enum class PopupStart {
    NothingHot,
    FirstItemHot,
};

// Shows menu with its left edge at x and its top (or, with TPM_BOTTOMALIGN,
// its bottom) at y, owned by owner, and runs the menu's loop. It sends
// nothing: the caller acts on the outcome, after the popup is gone.
PopupOutcome track_popup_menu(HMENU menu, int x, int y, UINT flags, HWND owner, PopupStart start = PopupStart::NothingHot);

// The popup being tracked, and where its items are on the screen; for the
// menu bar and for tests.
HWND tracked_popup();
HMENU tracked_popup_menu();
std::optional<RECT> tracked_popup_item_rect(int index);

// Ends the running popup without a command (its owner going away, say).
void cancel_popup_menu();

void register_popup_menu_class();

} // namespace veltrane::platform
