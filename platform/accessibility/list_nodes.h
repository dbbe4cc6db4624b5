// The list control as an accessible list: its rows as list items, its
// selection through the selection interface.
#pragma once

#include "accessibility/window_nodes.h"

namespace veltrane::platform::accessibility {

std::unique_ptr<WindowNode> make_list_node(HWND list, Node* parent);

} // namespace veltrane::platform::accessibility
