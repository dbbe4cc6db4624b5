// The shell's menu bar: a strip of toolbar buttons across the bottom of the
// screen whose drop-down buttons open the popups of a menu.
#pragma once

#include "resources/menubar_template.h"

#include <windows.h>

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace veltrane::platform {

constexpr int kMenuBarHeight = 25;
constexpr int kMenuBarImageSize = 16;

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct MenuBarSetup {
    HWND notify = nullptr;            // gets the commands
    MenuHandle menu;                  // the popups of the drop-down buttons; may be null
    cairo_surface_t* images = nullptr; // image_count square images side by side; copied
    int image_count = 0;
    std::vector<MenuBarButton> buttons;
    std::vector<std::u16string> captions; // one a button, empty for none
};

// Creates the bar at the bottom of the screen, owned by notify's top-level
// window. Null if the window could not be made.
HWND create_menubar(MenuBarSetup setup, bool visible);

// The menu key (F10, or Alt alone) in window: opens the first drop-down of
// the bar its top-level window owns, from the keyboard. False when there is
// no such bar or it takes no input now.
bool open_menubar_from_keyboard(HWND window);

// What the bar shows, left to right, for assistive tools.
struct MenuBarEntry {
    std::u16string caption;
    int command = 0;
    HMENU popup = nullptr; // the menu a drop-down button opens
    bool separator = false;
    bool enabled = false;
    bool open = false; // its popup is showing
    RECT rect {};      // bar client coordinates
};
struct MenuBarView {
    HWND notify = nullptr;
    HMENU menu = nullptr;
    bool takes_input = false; // no box or dialog of ours is up
    std::vector<MenuBarEntry> entries;
};
// Null for a window that is not a menu bar.
std::optional<MenuBarView> describe_menubar(HWND bar);

void register_menubar_classes();

} // namespace veltrane::platform
