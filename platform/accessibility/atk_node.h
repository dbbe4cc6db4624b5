// One accessible object: a node of the tree the bridge shows on the bus,
// behind one ATK object. Each role family derives from Node and answers from
// the window or control it stands for; the GObject side only forwards.
//
// The tree is brought up to date in one pass before the loop waits (see
// reconcile()), and the bus is served only after that pass, so what a tool
// reads always matches the events it was sent.
#pragma once

#include <windows.h>

#include <atk/atk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform::accessibility {

// Which ATK interfaces a node's object has besides AtkComponent.
enum class Interfaces {
    Component,
    Action,    // and AtkAction
    Selection, // and AtkSelection
    Window,    // and AtkWindow
};

class Node {
public:
    Node(Node* parent, Interfaces interfaces);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    AtkObject* object() const { return object_; }
    Node* parent() const { return parent_; }

    virtual AtkRole role() const = 0;
    virtual std::u16string name() const { return {}; }
    virtual std::u16string description() const { return {}; }
    // The states besides defunct; see common_states for what most share.
    virtual void add_states(AtkStateSet* states) const {}
    // Where it is on the program's screen, in its own coordinates.
    virtual std::optional<RECT> bounds() const { return std::nullopt; }
    virtual AtkLayer layer() const { return ATK_LAYER_WIDGET; }

    // Actions, for objects made with Interfaces::Action.
    virtual int action_count() const { return 0; }
    virtual const char* action_name(int index) const { return nullptr; }
    virtual bool do_action(int index) { return false; }

    // The selection among the children, for Interfaces::Selection.
    virtual bool select_child(int index) { return false; }
    virtual bool deselect_child(int index) { return false; }
    virtual bool clear_selection() { return false; }
    virtual bool child_selected(int index) const { return false; }

    // The children as last reconciled, which is what tools see.
    const std::vector<Node*>& children() const { return shown_; }
    int index_in_parent() const;

    // Brings this node and its children up to date, telling the bus what
    // changed: children that came and went, name and states.
    void reconcile();
    // What it is now, without events, for a node just made: the next
    // reconcile reports changes from here.
    void take_baseline();

    // For the GObject side: storage that lives as long as the object.
    const char* name_utf8();
    const char* description_utf8();

protected:
    // False when nothing under it can have changed since the last pass:
    // then only its own name and states are looked at.
    virtual bool may_have_changed() { return true; }
    // Makes the children match the window or control now: existing nodes
    // kept, new ones made, gone ones left out. Return them in order.
    virtual std::vector<Node*> current_children() { return {}; }
    // Called once per reconcile, after the children are current, for
    // events of a role's own (a list's selection, a window's activation).
    virtual void reconcile_own() {}
    // Frees the nodes current_children left out; they are no longer shown.
    virtual void forget_children(const std::vector<Node*>& gone) {}

private:
    uint64_t state_bits() const;
    void reconcile_name_and_states();

    Node* parent_;
    AtkObject* object_;
    std::vector<Node*> shown_;
    uint64_t shown_states_ = 0;
    std::u16string shown_name_;
    std::string name_utf8_;
    std::string description_utf8_;
};

// The states of a window: showing and visible, enabled and sensitive.
void add_window_states(AtkStateSet* states, HWND window);

// Text as menus and buttons mark their access keys: "&Tools" reads "Tools".
std::u16string without_access_marks(std::u16string_view text);

// The window's rectangle on the program's screen.
std::optional<RECT> window_bounds(HWND window);

// How often note_accessible_change was called for window.
uint64_t change_count(HWND window);

// The root: the application, whose children are the top-level windows.
Node& root_node();

} // namespace veltrane::platform::accessibility
