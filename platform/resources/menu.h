// Menus behind HMENU, loaded from menu resources; the menu bar and popup
// menus read them through find_menu.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace veltrane::platform {

struct MenuItem {
    UINT id;             // command; 0 for popups and separators
    std::u16string text;
    UINT flags;          // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED as in the resource
    HMENU popup;         // the submenu of an MF_POPUP item, else null
};

struct Menu {
    std::vector<MenuItem> items;
};

Menu* find_menu(HMENU menu);

// Stores a menu whose popups are already stored; DestroyMenu frees it with them.
HMENU add_menu(Menu menu);

} // namespace veltrane::platform
