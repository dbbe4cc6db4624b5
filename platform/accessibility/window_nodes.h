// Windows as accessible objects: the top-level windows (the frame, message
// boxes, dialogs) and the plain controls in them (buttons, statics).
#pragma once

#include "accessibility/atk_node.h"

#include <map>

namespace veltrane::platform::accessibility {

// A node standing for one of our windows; its children are the window's
// visible child windows.
class WindowNode : public Node {
public:
    WindowNode(HWND window, Node* parent, Interfaces interfaces = Interfaces::Component);
    HWND window() const { return window_; }
    // The handle still names the window the node was made for.
    bool alive() const;

    AtkRole role() const override { return ATK_ROLE_PANEL; }
    std::u16string name() const override;
    void add_states(AtkStateSet* states) const override;
    std::optional<RECT> bounds() const override { return window_bounds(window_); }

protected:
    std::vector<Node*> current_children() override;
    void forget_children(const std::vector<Node*>& gone) override;
    // The node of a window, made on first sight.
    Node* child_for(HWND child);

private:
    HWND window_;
    const void* identity_;
    std::map<HWND, std::unique_ptr<WindowNode>> children_;
    // Nodes of windows whose handles were handed on, until shown gone.
    std::vector<std::unique_ptr<WindowNode>> retired_;
};

// A top-level window: its role from what it is, and the window events.
std::unique_ptr<WindowNode> make_top_level_node(HWND window, Node* root);
// A control, by its class.
std::unique_ptr<WindowNode> make_control_node(HWND window, Node* parent);

// Whether a top-level window sits under its owner rather than under the
// application (the menu bar, which is part of the window it serves).
bool belongs_to_owner(HWND window);

} // namespace veltrane::platform::accessibility
