// The shell's menu bar template: an RCDATA resource naming the menu and
// describing each button of the bar.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

namespace veltrane::platform {

constexpr int kMenuBarImageNone = -2;  // I_IMAGENONE: a text button
constexpr int kMenuBarNoMenu = 0xFFFF; // NOMENU: the button opens no popup

struct MenuBarButton {
    int image;          // index into the bar's bitmap, or kMenuBarImageNone
    int command;
    BYTE state;         // TBSTATE_*
    BYTE style;         // TBSTYLE_*
    int caption_string; // string id of the caption; one not in the string table means no text
    int popup;          // index of the popup in the menu, or kMenuBarNoMenu
};

struct MenuBarTemplate {
    int menu_id;
    std::vector<MenuBarButton> buttons;
};

// Reads RCDATA id of instance (null for the program): two header words (menu
// id, button count), then seven words a button (image, command, state,
// style, caption string, reserved, popup). Truncated data gives nullopt.
std::optional<MenuBarTemplate> load_menubar_template(HINSTANCE instance, int id);

} // namespace veltrane::platform
