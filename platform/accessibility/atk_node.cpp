// The ATK objects behind the nodes, which forward every question to their
// node, and the reconciling pass that turns changes into the bus's events.
#include "accessibility/atk_node.h"

#include "base/text.h"
#include "display/display.h"
#include "window/window.h"

#include <algorithm>

// The GObject side. A node going away leaves its object defunct, answering
// nothing, for as long as the bridge or a tool still holds it. One type a
// set of interfaces, so that a tool sees an action or a selection only on
// what has one.
struct VeltraneAccessible {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type.
    AtkObject parent;
    // Borrowed, not owned: Node's constructor sets it and its destructor clears it, so every
    // callback has to allow for null.
    veltrane::platform::accessibility::Node* node;
};
struct VeltraneAccessibleClass {
    AtkObjectClass parent_class;
};
struct VeltraneActionAccessible {
    VeltraneAccessible parent;
};
struct VeltraneActionAccessibleClass {
    VeltraneAccessibleClass parent_class;
};
struct VeltraneSelectionAccessible {
    VeltraneAccessible parent;
};
struct VeltraneSelectionAccessibleClass {
    VeltraneAccessibleClass parent_class;
};
struct VeltraneWindowAccessible {
    VeltraneAccessible parent;
};
struct VeltraneWindowAccessibleClass {
    VeltraneAccessibleClass parent_class;
};

namespace veltrane::platform::accessibility {
namespace {

using Accessible = VeltraneAccessible;

// Takes void* so that AtkObject, AtkComponent, AtkAction and AtkSelection pointers can all be
// passed. The cast holds for the derived types too, because each begins with a VeltraneAccessible.
Node* node_of(void* object) { return object ? reinterpret_cast<Accessible*>(object)->node : nullptr; }

const gchar* get_name(AtkObject* object)
{
    Node* node = node_of(object);
    return node ? node->name_utf8() : nullptr;
}

const gchar* get_description(AtkObject* object)
{
    Node* node = node_of(object);
    return node ? node->description_utf8() : nullptr;
}

// Returns the parent's object without adding a reference, unlike ref_child, whose caller must
// release what it gets.
AtkObject* get_parent(AtkObject* object)
{
    Node* node = node_of(object);
    return node && node->parent() ? node->parent()->object() : nullptr;
}

gint get_n_children(AtkObject* object)
{
    Node* node = node_of(object);
    return node ? static_cast<gint>(node->children().size()) : 0;
}

// The index counts the children as last reconciled; one out of range gives null.
AtkObject* ref_child(AtkObject* object, gint index)
{
    Node* node = node_of(object);
    if (!node || index < 0 || static_cast<size_t>(index) >= node->children().size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(node->children()[index]->object()));
}

gint get_index_in_parent(AtkObject* object)
{
    Node* node = node_of(object);
    return node ? node->index_in_parent() : -1;
}

AtkRole get_role(AtkObject* object)
{
    Node* node = node_of(object);
    return node ? node->role() : ATK_ROLE_INVALID;
}

// The caller owns the new set. A defunct object reports that one state and nothing else.
AtkStateSet* ref_state_set(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    if (Node* node = node_of(object))
        node->add_states(states);
    else
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
}

// All four results stay -1 when the node is gone, has no bounds, or there is no display.
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordinates)
{
    *x = *y = *width = *height = -1;
    Node* node = node_of(component);
    std::optional<RECT> bounds = node ? node->bounds() : std::nullopt;
    if (!bounds || !has_display())
        return;
    RECT placed = display().to_desktop(*bounds);
    if (coordinates != ATK_XY_SCREEN) {
        // Window coordinates start at the top-level the node is in, parent
        // coordinates at its parent.
        Node* origin = node->parent();
        if (coordinates == ATK_XY_WINDOW) {
            // Climbs until origin sits directly under the root. For a row in a list in a window,
            // origin starts at the list, moves to the window, and stops there because the window's
            // parent, the root, has no parent.
            while (origin && origin->parent() && origin->parent()->parent())
                origin = origin->parent();
        }
        std::optional<RECT> from = origin ? origin->bounds() : std::nullopt;
        if (from) {
            // Both rectangles are converted to desktop coordinates before subtracting, so the
            // offset is in the same units as the size.
            RECT start = display().to_desktop(*from);
            OffsetRect(&placed, -start.left, -start.top);
        }
    }
    *x = placed.left;
    *y = placed.top;
    *width = placed.right - placed.left;
    *height = placed.bottom - placed.top;
}

AtkLayer get_layer(AtkComponent* component)
{
    Node* node = node_of(component);
    return node ? node->layer() : ATK_LAYER_INVALID;
}

void component_init(AtkComponentIface* iface)
{
    iface->get_extents = get_extents;
    iface->get_layer = get_layer;
}

gint get_n_actions(AtkAction* action)
{
    Node* node = node_of(action);
    return node ? node->action_count() : 0;
}

gboolean do_action(AtkAction* action, gint index)
{
    Node* node = node_of(action);
    return node && node->do_action(index);
}

const gchar* get_action_name(AtkAction* action, gint index)
{
    Node* node = node_of(action);
    return node ? node->action_name(index) : nullptr;
}

void action_init(AtkActionIface* iface)
{
    iface->get_n_actions = get_n_actions;
    iface->do_action = do_action;
    iface->get_name = get_action_name;
    iface->get_localized_name = get_action_name;
}

// The nth selected child, as the selection interface counts them.
int nth_selected(const Node& node, int nth)
{
    for (size_t index = 0; index < node.children().size(); ++index) {
        // The count goes down only at selected children, since && skips the decrement for the
        // others. With children 1 and 4 selected and nth 1, child 1 lowers it to 0 and child 4 is
        // returned. A negative nth matches nothing.
        if (node.child_selected(static_cast<int>(index)) && nth-- == 0)
            return static_cast<int>(index);
    }
    return -1;
}

gboolean add_selection(AtkSelection* selection, gint index)
{
    Node* node = node_of(selection);
    return node && node->select_child(index);
}

// Here nth is a position among the selected children, while add_selection takes a plain child
// index, so it is translated first.
gboolean remove_selection(AtkSelection* selection, gint nth)
{
    Node* node = node_of(selection);
    int index = node ? nth_selected(*node, nth) : -1;
    // An index of 0 or more also proves that node is not null.
    return index >= 0 && node->deselect_child(index);
}

gboolean clear_selection(AtkSelection* selection)
{
    Node* node = node_of(selection);
    return node && node->clear_selection();
}

AtkObject* ref_selection(AtkSelection* selection, gint nth)
{
    Node* node = node_of(selection);
    int index = node ? nth_selected(*node, nth) : -1;
    if (index < 0)
        return nullptr;
    return ATK_OBJECT(g_object_ref(node->children()[index]->object()));
}

gint get_selection_count(AtkSelection* selection)
{
    Node* node = node_of(selection);
    if (!node)
        return 0;
    gint count = 0;
    for (size_t index = 0; index < node->children().size(); ++index)
        count += node->child_selected(static_cast<int>(index));
    return count;
}

gboolean is_child_selected(AtkSelection* selection, gint index)
{
    Node* node = node_of(selection);
    return node && node->child_selected(index);
}

void selection_init(AtkSelectionIface* iface)
{
    iface->add_selection = add_selection;
    iface->remove_selection = remove_selection;
    iface->clear_selection = clear_selection;
    iface->ref_selection = ref_selection;
    iface->get_selection_count = get_selection_count;
    iface->is_child_selected = is_child_selected;
}

// AtkWindow declares signals and no functions, so there is nothing to fill in. Implementing it
// gives the object signals such as create and destroy, which the root emits for top-level windows.
void window_init(AtkWindowIface*) {}

// The action, selection and window types inherit these functions through their class structures,
// which is why their own class_init functions are empty.
void accessible_class_init_functions(AtkObjectClass* object)
{
    object->get_name = get_name;
    object->get_description = get_description;
    object->get_parent = get_parent;
    object->get_n_children = get_n_children;
    object->ref_child = ref_child;
    object->get_index_in_parent = get_index_in_parent;
    object->get_role = get_role;
    object->ref_state_set = ref_state_set;
}

} // namespace
} // namespace veltrane::platform::accessibility

// Each macro defines the type's _get_type function and expects the matching class_init and init
// functions below. The three later types name the first as parent and so get AtkComponent by
// inheritance.
G_DEFINE_TYPE_WITH_CODE(VeltraneAccessible, veltrane_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, veltrane::platform::accessibility::component_init))
G_DEFINE_TYPE_WITH_CODE(VeltraneActionAccessible, veltrane_action_accessible, veltrane_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, veltrane::platform::accessibility::action_init))
G_DEFINE_TYPE_WITH_CODE(VeltraneSelectionAccessible, veltrane_selection_accessible, veltrane_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, veltrane::platform::accessibility::selection_init))
G_DEFINE_TYPE_WITH_CODE(VeltraneWindowAccessible, veltrane_window_accessible, veltrane_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, veltrane::platform::accessibility::window_init))

static void veltrane_accessible_class_init(VeltraneAccessibleClass* type)
{
    veltrane::platform::accessibility::accessible_class_init_functions(ATK_OBJECT_CLASS(type));
}
// Runs inside g_object_new, before Node's constructor attaches itself, so the object counts as
// defunct until then.
static void veltrane_accessible_init(VeltraneAccessible* object) { object->node = nullptr; }
static void veltrane_action_accessible_class_init(VeltraneActionAccessibleClass*) {}
static void veltrane_action_accessible_init(VeltraneActionAccessible*) {}
static void veltrane_selection_accessible_class_init(VeltraneSelectionAccessibleClass*) {}
static void veltrane_selection_accessible_init(VeltraneSelectionAccessible*) {}
static void veltrane_window_accessible_class_init(VeltraneWindowAccessibleClass*) {}
static void veltrane_window_accessible_init(VeltraneWindowAccessible*) {}

namespace veltrane::platform::accessibility {
namespace {

GType type_for(Interfaces interfaces)
{
    switch (interfaces) {
    case Interfaces::Action:
        return veltrane_action_accessible_get_type();
    case Interfaces::Selection:
        return veltrane_selection_accessible_get_type();
    case Interfaces::Window:
        return veltrane_window_accessible_get_type();
    case Interfaces::Component:
        break;
    }
    return veltrane_accessible_get_type();
}

// The states whose changes are told; the rest only answer when asked.
constexpr AtkStateType kToldStates[] = {
    ATK_STATE_SHOWING, ATK_STATE_VISIBLE,  ATK_STATE_ENABLED, ATK_STATE_SENSITIVE,
    ATK_STATE_FOCUSED, ATK_STATE_SELECTED, ATK_STATE_ACTIVE,
};

} // namespace

// The node holds the one reference that g_object_new returns, until its destructor. The derived
// class is not constructed yet at this point, so nothing may ask the object for its role or name
// until construction is complete.
Node::Node(Node* parent, Interfaces interfaces)
    : parent_(parent),
      object_(ATK_OBJECT(g_object_new(type_for(interfaces), nullptr)))
{
    reinterpret_cast<Accessible*>(object_)->node = this;
    atk_object_initialize(object_, nullptr);
}

Node::~Node()
{
    // Cleared before the state change is sent: the derived part of the node is already destroyed,
    // and a listener that queries the object now must find no node.
    reinterpret_cast<Accessible*>(object_)->node = nullptr;
    atk_object_notify_state_change(object_, ATK_STATE_DEFUNCT, TRUE);
    // Drops only the node's own reference; the object lives on while others hold one.
    g_object_unref(object_);
}

// Gives -1 for the root, and for a node that its parent does not list at the moment, such as one
// just removed.
int Node::index_in_parent() const
{
    if (!parent_)
        return -1;
    const std::vector<Node*>& siblings = parent_->children();
    auto found = std::find(siblings.begin(), siblings.end(), this);
    return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

// The pointer refers to the node's own buffer, so it is good only until the next call or the
// node's end.
const char* Node::name_utf8()
{
    name_utf8_ = to_utf8(name());
    return name_utf8_.c_str();
}

// An empty description is answered as null, whereas an empty name is answered as an empty string.
const char* Node::description_utf8()
{
    description_utf8_ = to_utf8(description());
    return description_utf8_.empty() ? nullptr : description_utf8_.c_str();
}

// Each told state takes the bit numbered by its enum value: ACTIVE is 1 and ENABLED is 7, so both
// together give 2 + 128 = 130. States outside kToldStates are dropped, so a change in them goes
// unnoticed.
uint64_t Node::state_bits() const
{
    AtkStateSet* states = atk_state_set_new();
    add_states(states);
    uint64_t bits = 0;
    for (AtkStateType state : kToldStates) {
        if (atk_state_set_contains_state(states, state))
            bits |= uint64_t(1) << state;
    }
    g_object_unref(states);
    return bits;
}

// Fills in the whole subtree without a signal. Any node must pass through here before its first
// reconcile, or its initial name and states would be told as changes.
void Node::take_baseline()
{
    shown_ = current_children();
    for (Node* child : shown_)
        child->take_baseline();
    shown_name_ = name();
    shown_states_ = state_bits();
}

void Node::reconcile()
{
    // This shortcut skips the children's own reconciling and reconcile_own as well, so
    // may_have_changed must answer for the whole subtree.
    if (!may_have_changed()) {
        reconcile_name_and_states();
        return;
    }
    std::vector<Node*> now = current_children();
    std::vector<Node*> gone;
    // Walks backwards so that erasing does not shift the entries still to be checked. If A, B, C
    // becomes just B, C is removed at 2 and then A at 0, each index being right when its signal
    // goes out.
    for (size_t index = shown_.size(); index-- > 0;) {
        Node* child = shown_[index];
        if (std::find(now.begin(), now.end(), child) != now.end())
            continue;
        // Erased before the signal, so a listener that counts the children finds this one already
        // gone.
        shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(index));
        g_signal_emit_by_name(object_, "children-changed::remove", static_cast<guint>(index), child->object());
        gone.push_back(child);
    }
    // Holds only the survivors by now. shown_ takes the full new list before any add signal, so
    // lookups made by listeners agree with the index they are told.
    std::vector<Node*> before = shown_;
    shown_ = now;
    for (size_t index = 0; index < now.size(); ++index) {
        Node* child = now[index];
        if (std::find(before.begin(), before.end(), child) != before.end()) {
            child->reconcile();
            continue;
        }
        // The new child's subtree is filled in first, so a listener can walk it as soon as the add
        // signal arrives.
        child->take_baseline();
        g_signal_emit_by_name(object_, "children-changed::add", static_cast<guint>(index), child->object());
    }
    // Freed only now, because the remove signals above still needed the nodes' objects. The
    // pointers in gone must not be used after this call.
    if (!gone.empty())
        forget_children(gone);
    reconcile_name_and_states();
    // Comes last so that a role's own events refer to children already announced; the root sends
    // its create signals from here.
    reconcile_own();
}

void Node::reconcile_name_and_states()
{
    std::u16string current_name = name();
    if (current_name != shown_name_) {
        shown_name_ = std::move(current_name);
        g_object_notify(G_OBJECT(object_), "accessible-name");
    }
    uint64_t states = state_bits();
    if (states != shown_states_) {
        // XOR leaves the bits that differ. Going from 130 to 128 gives 2, so only ACTIVE is told,
        // with the new value 0. The stored copy is updated before the signals go out.
        uint64_t changed = states ^ shown_states_;
        shown_states_ = states;
        for (AtkStateType state : kToldStates) {
            if (changed & (uint64_t(1) << state))
                atk_object_notify_state_change(object_, state, (states >> state) & 1);
        }
    }
}

// Adds nothing for a handle that no longer names a window. Visible and showing are set together
// from one test, as are enabled and sensitive.
void add_window_states(AtkStateSet* states, HWND window)
{
    Window* found = find_window(window);
    if (!found)
        return;
    if (is_really_visible(*found)) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    if (IsWindowEnabled(window)) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
}

std::u16string without_access_marks(std::u16string_view text)
{
    std::u16string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps past the mark so that the next character is copied as it stands: "A&&B" reads
        // "A&B". A mark at the very end has nothing after it and is dropped.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        plain += text[i];
    }
    return plain;
}

// Empty once the window is gone, which get_extents reports as -1. The result is in the program's
// screen coordinates; get_extents converts it to the desktop's.
std::optional<RECT> window_bounds(HWND window)
{
    Window* found = find_window(window);
    if (!found)
        return std::nullopt;
    return window_rect_on_screen(*found);
}

} // namespace veltrane::platform::accessibility
