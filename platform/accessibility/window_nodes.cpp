// The top-level windows and the plain controls as accessible objects.
#include "accessibility/window_nodes.h"

#include "accessibility/list_nodes.h"
#include "accessibility/menu_nodes.h"
#include "base/text.h"
#include "controls/menubar.h"
#include "dialogs/dialog.h"
#include "dialogs/messagebox.h"
#include "display/display.h"
#include "window/window.h"

#include <algorithm>
#include <cwctype>

namespace veltrane::platform::accessibility {
namespace {

std::u16string class_of(HWND window)
{
    Window* found = find_window(window);
    return found && found->window_class ? found->window_class->name : std::u16string();
}

bool same_class(HWND window, std::u16string_view name)
{
    std::u16string actual = class_of(window);
    return std::equal(actual.begin(), actual.end(), name.begin(), name.end(),
                      [](char16_t a, char16_t b) { return std::towlower(a) == std::towlower(b); });
}

const ShownMessageBox* message_box_of(HWND window)
{
    for (const ShownMessageBox& box : message_boxes_shown()) {
        if (box.window == window)
            return &box;
    }
    return nullptr;
}

// The OK button some windows carry in their caption (the About box): drawn
// by the frame, not a window of its own, and the only way out by touch.
class CaptionOkNode : public Node {
public:
    CaptionOkNode(HWND window, Node* parent) : Node(parent, Interfaces::Action), window_(window) {}

    AtkRole role() const override { return ATK_ROLE_PUSH_BUTTON; }
    std::u16string name() const override { return u"OK"; }
    void add_states(AtkStateSet* states) const override { add_window_states(states, window_); }
    std::optional<RECT> bounds() const override
    {
        Window* found = find_window(window_);
        return found ? caption_button_rect(*found) : std::nullopt;
    }
    int action_count() const override { return 1; }
    const char* action_name(int index) const override { return index == 0 ? "click" : nullptr; }
    bool do_action(int index) override
    {
        return index == 0 && bounds() && PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }

private:
    HWND window_;
};

// A top-level window: the frame of the main window, an alert for a message
// box, a dialog for the others. It tells when it becomes the active window
// and when it stops being it.
class TopLevelNode : public WindowNode {
public:
    TopLevelNode(HWND window, Node* root, AtkRole role) : WindowNode(window, root, Interfaces::Window), role_(role) {}

    AtkRole role() const override { return role_; }
    AtkLayer layer() const override { return ATK_LAYER_WINDOW; }

    std::u16string description() const override
    {
        const ShownMessageBox* box = role_ == ATK_ROLE_ALERT ? message_box_of(window()) : nullptr;
        return box ? box->text : std::u16string();
    }

    void add_states(AtkStateSet* states) const override
    {
        WindowNode::add_states(states);
        if (is_active())
            atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        if (role_ == ATK_ROLE_ALERT || role_ == ATK_ROLE_DIALOG)
            atk_state_set_add_state(states, ATK_STATE_MODAL);
    }

protected:
    // Besides its child windows, the menu bar it owns and the OK button of
    // its caption.
    std::vector<Node*> current_children() override
    {
        std::vector<Node*> children = WindowNode::current_children();
        Window* self = find_window(window());
        if (self && caption_button_rect(*self)) {
            if (!caption_ok_)
                caption_ok_ = std::make_unique<CaptionOkNode>(window(), this);
            children.push_back(caption_ok_.get());
        }
        for (HWND owned : own_top_levels()) {
            Window* found = find_window(owned);
            if (found && found->owner == window() && (found->style & WS_VISIBLE) && !found->destroying &&
                belongs_to_owner(owned)) {
                if (Node* node = child_for(owned))
                    children.push_back(node);
            }
        }
        return children;
    }

    void reconcile_own() override
    {
        bool active = is_active();
        if (active == shown_active_)
            return;
        shown_active_ = active;
        g_signal_emit_by_name(object(), active ? "activate" : "deactivate");
    }

private:
    bool is_active() const { return GetActiveWindow() == window() && has_display() && display().screen_focused(); }

    AtkRole role_;
    bool shown_active_ = false;
    // Kept once made: a caption's button does not come and go.
    std::unique_ptr<CaptionOkNode> caption_ok_;
};

// A push button; its click is the button's own, posted so that whatever it
// starts (a dialog ending, a box) runs after the bus has its answer.
class ButtonNode : public WindowNode {
public:
    using WindowNode::WindowNode;
    AtkRole role() const override { return ATK_ROLE_PUSH_BUTTON; }
    std::u16string name() const override { return without_access_marks(WindowNode::name()); }
    void add_states(AtkStateSet* states) const override
    {
        WindowNode::add_states(states);
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (GetFocus() == window())
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    int action_count() const override { return 1; }
    const char* action_name(int index) const override { return index == 0 ? "click" : nullptr; }
    bool do_action(int index) override
    {
        if (index != 0 || !IsWindowEnabled(window()) || !IsWindowVisible(window()))
            return false;
        HWND parent = GetParent(window());
        return PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window()), BN_CLICKED),
                            reinterpret_cast<LPARAM>(window()));
    }
};

// A static: a label, or an icon when it shows a picture instead of text.
class LabelNode : public WindowNode {
public:
    using WindowNode::WindowNode;
    AtkRole role() const override
    {
        LONG_PTR type = GetWindowLongPtrW(window(), GWL_STYLE) & SS_TYPEMASK;
        return type == SS_ICON || type == SS_BITMAP ? ATK_ROLE_ICON : ATK_ROLE_LABEL;
    }
};

} // namespace

WindowNode::WindowNode(HWND window, Node* parent, Interfaces interfaces)
    : Node(parent, interfaces),
      window_(window),
      identity_(find_window(window))
{
}

bool WindowNode::alive() const
{
    Window* found = find_window(window_);
    return found && found == identity_ && !found->destroying;
}

std::u16string WindowNode::name() const
{
    Window* found = find_window(window_);
    return found ? found->text : std::u16string();
}

void WindowNode::add_states(AtkStateSet* states) const { add_window_states(states, window_); }

Node* WindowNode::child_for(HWND child)
{
    auto found = children_.find(child);
    if (found != children_.end() && !found->second->alive())
        found = children_.end(); // a handle handed on: the next pass drops the old node
    if (found != children_.end())
        return found->second.get();
    std::unique_ptr<WindowNode> made = make_control_node(child, this);
    Node* node = made.get();
    // The old node, if any, stays until the pass that shows it gone.
    auto& slot = children_[child];
    if (slot)
        retired_.push_back(std::move(slot));
    slot = std::move(made);
    return node;
}

std::vector<Node*> WindowNode::current_children()
{
    std::vector<Node*> now;
    Window* found = find_window(window_);
    if (!found || !alive())
        return now;
    // The child list is topmost first; tools read them in the order made.
    for (auto it = found->children.rbegin(); it != found->children.rend(); ++it) {
        Window* child = find_window(*it);
        if (child && (child->style & WS_VISIBLE) && !child->destroying)
            now.push_back(child_for(*it));
    }
    return now;
}

void WindowNode::forget_children(const std::vector<Node*>& gone)
{
    std::erase_if(retired_,
                  [&](const auto& node) { return std::find(gone.begin(), gone.end(), node.get()) != gone.end(); });
    std::erase_if(children_, [&](const auto& entry) {
        return std::find(gone.begin(), gone.end(), entry.second.get()) != gone.end();
    });
}

bool belongs_to_owner(HWND window) { return describe_menubar(window).has_value(); }

std::unique_ptr<WindowNode> make_top_level_node(HWND window, Node* root)
{
    if (same_class(window, u"menu_popup"))
        return make_popup_node(window, root);
    AtkRole role = ATK_ROLE_FRAME;
    if (message_box_of(window))
        role = ATK_ROLE_ALERT;
    else if (same_class(window, kDialogClassName))
        role = ATK_ROLE_DIALOG;
    return std::make_unique<TopLevelNode>(window, root, role);
}

std::unique_ptr<WindowNode> make_control_node(HWND window, Node* parent)
{
    if (same_class(window, u"SysListView32"))
        return make_list_node(window, parent);
    if (describe_menubar(window))
        return make_menubar_node(window, parent);
    if (same_class(window, u"BUTTON"))
        return std::make_unique<ButtonNode>(window, parent, Interfaces::Action);
    if (same_class(window, u"STATIC"))
        return std::make_unique<LabelNode>(window, parent);
    return std::make_unique<WindowNode>(window, parent);
}

} // namespace veltrane::platform::accessibility
