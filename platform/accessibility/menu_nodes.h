// The menu bar, its menus and their items, its image buttons, and the popup
// a menu shows while it is open.
#pragma once

#include "accessibility/window_nodes.h"

namespace veltrane::platform::accessibility {

std::unique_ptr<WindowNode> make_menubar_node(HWND bar, Node* parent);
// The popup window of the menu being tracked, a top-level of its own.
std::unique_ptr<WindowNode> make_popup_node(HWND popup, Node* root);

} // namespace veltrane::platform::accessibility
