// Menus as the bus shows them. An item's click and an image button's click
// give the command the bar gives for them, posted to the same window, so
// the program cannot tell a tool's choice from a tap's.
#include "accessibility/menu_nodes.h"

#include "controls/menubar.h"
#include "controls/popup_menu.h"
#include "resources/menu.h"
#include "window/window.h"

namespace veltrane::platform::accessibility {
namespace {

// A menu item's text, without its access mark or the shortcut after a tab.
std::u16string item_name(std::u16string_view text) { return without_access_marks(text.substr(0, text.find(u'\t'))); }

// The text of the item that gives command, anywhere in menu.
std::u16string command_text(HMENU menu, int command)
{
    Menu* found = find_menu(menu);
    if (!found)
        return {};
    // Searches depth first and in menu order, so if two items give the same command, the first one
    // met supplies the text.
    for (const MenuItem& item : found->items) {
        // An item that opens a submenu is never matched by its own id, only searched. An empty
        // result from the submenu lets the search go on with the next item.
        if (item.popup) {
            if (std::u16string text = command_text(item.popup, command); !text.empty())
                return text;
        } else if (!(item.flags & MF_SEPARATOR) && static_cast<int>(item.id) == command) {
            return item_name(item.text);
        }
    }
    return {};
}

// Moves a rectangle from the window's client coordinates to the screen's; there is no result once
// the window is gone.
std::optional<RECT> on_screen(HWND window, const RECT& client)
{
    Window* found = find_window(window);
    if (!found)
        return std::nullopt;
    RECT rect = client;
    RECT origin = client_rect_on_screen(*found);
    OffsetRect(&rect, origin.left, origin.top);
    return rect;
}

// What choosing an item does: the popup (if one is up) ends, and the
// command reaches the window the bar or the popup would give it to.
bool choose(HWND notify, UINT command, LPARAM from)
{
    // The popup is ended before the command is queued. As the command is posted and not sent, the
    // tool's call returns without waiting for what the command starts, such as a dialog.
    cancel_popup_menu();
    return PostMessageW(notify, WM_COMMAND, MAKEWPARAM(command, 0), from);
}

// Keeps the menu's handle and a position, not a pointer to the item, and looks the item up for
// each question. Changes to text or flags therefore show at once, and a menu that is gone or has
// become shorter gives an item without name, states or action.
class MenuItemNode : public Node {
public:
    MenuItemNode(HMENU menu, size_t index, HWND notify, HWND bar, Node* parent)
        : Node(parent, Interfaces::Action),
          menu_(menu),
          index_(index),
          notify_(notify),
          bar_(bar)
    {
    }

    AtkRole role() const override
    {
        const MenuItem* shown = item();
        return shown && (shown->flags & MF_SEPARATOR) ? ATK_ROLE_SEPARATOR : ATK_ROLE_MENU_ITEM;
    }

    std::u16string name() const override
    {
        const MenuItem* shown = item();
        return shown ? item_name(shown->text) : std::u16string();
    }

    void add_states(AtkStateSet* states) const override
    {
        const MenuItem* shown = item();
        if (!shown)
            return;
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        // An item counts as visible as long as it exists, but as showing only while its own menu
        // is the one open on the screen.
        if (tracked_popup_menu() == menu_)
            atk_state_set_add_state(states, ATK_STATE_SHOWING);
        if (usable()) {
            atk_state_set_add_state(states, ATK_STATE_ENABLED);
            atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
        }
    }

    std::optional<RECT> bounds() const override
    {
        // Items have a place on the screen only while their menu is open; the tracked popup then
        // gives the rectangle by position.
        if (tracked_popup_menu() != menu_)
            return std::nullopt;
        return tracked_popup_item_rect(static_cast<int>(index_));
    }

    // A separator has nothing to click, so its count is 0 and action_name gives null for it.
    int action_count() const override { return role() == ATK_ROLE_MENU_ITEM ? 1 : 0; }
    const char* action_name(int index) const override { return index == 0 && action_count() ? "click" : nullptr; }
    bool do_action(int index) override
    {
        if (index != 0 || !usable())
            return false;
        // usable() has just found the item, so item() is not null here. The id is read before
        // choose ends the popup. The last argument is 0, as WM_COMMAND has it for a menu's choice.
        return choose(notify_, item()->id, 0);
    }

private:
    const MenuItem* item() const
    {
        Menu* menu = find_menu(menu_);
        // Valid only for immediate use: the pointer goes into the menu's own vector, which may
        // move its items when it changes.
        return menu && index_ < menu->items.size() ? &menu->items[index_] : nullptr;
    }

    // Greyed items, and every item while a box of ours is up (when the bar
    // takes no taps), do nothing.
    bool usable() const
    {
        const MenuItem* shown = item();
        // An item that opens a submenu is refused along with greyed ones and separators, since it
        // has no command to post.
        if (!shown || (shown->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP)))
            return false;
        std::optional<MenuBarView> bar = bar_ ? describe_menubar(bar_) : std::nullopt;
        // Without a bar, or when the handle no longer describes one, only the receiving window has
        // to be enabled. With a bar, it must take input as well.
        return IsWindowEnabled(notify_) && (!bar || bar->takes_input);
    }

    HMENU menu_;
    size_t index_;
    HWND notify_;
    HWND bar_; // the bar the menu drops down from, if any
};

// The items of one menu, in its order.
std::vector<std::unique_ptr<MenuItemNode>> items_of(HMENU menu, HWND notify, HWND bar, Node* parent)
{
    std::vector<std::unique_ptr<MenuItemNode>> items;
    // One node is made for every item, separators included, so that a node's index equals its
    // item's position in the menu.
    if (Menu* found = find_menu(menu)) {
        for (size_t index = 0; index < found->items.size(); ++index)
            items.push_back(std::make_unique<MenuItemNode>(menu, index, notify, bar, parent));
    }
    return items;
}

std::vector<Node*> pointers(const std::vector<std::unique_ptr<MenuItemNode>>& items)
{
    std::vector<Node*> now;
    for (const auto& item : items)
        now.push_back(item.get());
    return now;
}

// A drop-down button of the bar: a menu named by its caption.
class MenuNode : public Node {
public:
    // The view is used only during construction, to find the popup and the window to notify. The
    // entry must be within the view's range, as it is not checked here; MenuBarNode's loop ensures
    // that.
    MenuNode(HWND bar, size_t entry, const MenuBarView& view, Node* parent)
        : Node(parent, Interfaces::Component),
          bar_(bar),
          entry_(entry),
          items_(items_of(view.entries[entry].popup, view.notify, bar, this))
    {
    }

    AtkRole role() const override { return ATK_ROLE_MENU; }
    std::u16string name() const override
    {
        std::optional<MenuBarEntry> shown = entry();
        return shown ? without_access_marks(shown->caption) : std::u16string();
    }
    void add_states(AtkStateSet* states) const override
    {
        std::optional<MenuBarEntry> shown = entry();
        if (!shown)
            return;
        // The states start as those of the whole bar, and a disabled entry then loses two of them.
        // The order matters: removing first would let the bar's states put them back.
        add_window_states(states, bar_);
        if (!shown->enabled) {
            atk_state_set_remove_state(states, ATK_STATE_ENABLED);
            atk_state_set_remove_state(states, ATK_STATE_SENSITIVE);
        }
        if (shown->open)
            atk_state_set_add_state(states, ATK_STATE_EXPANDED);
    }
    std::optional<RECT> bounds() const override
    {
        std::optional<MenuBarEntry> shown = entry();
        return shown ? on_screen(bar_, shown->rect) : std::nullopt;
    }

protected:
    std::vector<Node*> current_children() override { return pointers(items_); }

private:
    // Describes the bar anew on each call, so caption, rectangle, enabled and open are current.
    // The entry is returned as a copy because the view it comes from ends with this function.
    std::optional<MenuBarEntry> entry() const
    {
        std::optional<MenuBarView> view = describe_menubar(bar_);
        if (!view || entry_ >= view->entries.size())
            return std::nullopt;
        return view->entries[entry_];
    }

    HWND bar_;
    size_t entry_;
    // Made once with the node and not rebuilt, so these pointers stay valid as long as the node
    // does.
    std::vector<std::unique_ptr<MenuItemNode>> items_;
};

// An image button of the bar, named by the menu item of its command.
class BarButtonNode : public Node {
public:
    BarButtonNode(HWND bar, size_t entry, Node* parent) : Node(parent, Interfaces::Action), bar_(bar), entry_(entry) {}

    AtkRole role() const override { return ATK_ROLE_PUSH_BUTTON; }
    std::u16string name() const override
    {
        std::optional<MenuBarView> view = describe_menubar(bar_);
        if (!view || entry_ >= view->entries.size())
            return {};
        const MenuBarEntry& shown = view->entries[entry_];
        // An image has no text to read out, so the name is looked up in the bar's menu by command,
        // and the entry's caption serves only when no item there gives a name.
        std::u16string text = command_text(view->menu, shown.command);
        return text.empty() ? without_access_marks(shown.caption) : text;
    }
    void add_states(AtkStateSet* states) const override
    {
        add_window_states(states, bar_);
        if (!usable()) {
            atk_state_set_remove_state(states, ATK_STATE_ENABLED);
            atk_state_set_remove_state(states, ATK_STATE_SENSITIVE);
        }
    }
    std::optional<RECT> bounds() const override
    {
        std::optional<MenuBarView> view = describe_menubar(bar_);
        if (!view || entry_ >= view->entries.size())
            return std::nullopt;
        return on_screen(bar_, view->entries[entry_].rect);
    }

    int action_count() const override { return 1; }
    const char* action_name(int index) const override { return index == 0 ? "click" : nullptr; }
    bool do_action(int index) override
    {
        std::optional<MenuBarView> view = describe_menubar(bar_);
        if (index != 0 || !usable())
            return false;
        // usable() has checked that the bar can be described and that entry_ is in range, which
        // this line relies on. The bar's handle goes along as the sender, where a menu item passes
        // 0.
        return choose(view->notify, static_cast<UINT>(view->entries[entry_].command), reinterpret_cast<LPARAM>(bar_));
    }

private:
    bool usable() const
    {
        std::optional<MenuBarView> view = describe_menubar(bar_);
        // The range test comes before the entry is read, so a bar that has lost entries makes the
        // button unusable instead of reading past the end.
        return view && entry_ < view->entries.size() && view->entries[entry_].enabled && view->takes_input;
    }

    HWND bar_;
    size_t entry_;
};

class MenuBarNode : public WindowNode {
public:
    MenuBarNode(HWND bar, Node* parent) : WindowNode(bar, parent)
    {
        std::optional<MenuBarView> view = describe_menubar(bar);
        // The index counts separators though they get no node, because the nodes use it to find
        // their entry again. With a menu, a separator and a button, the nodes hold entries 0 and
        // 2.
        for (size_t index = 0; view && index < view->entries.size(); ++index) {
            const MenuBarEntry& entry = view->entries[index];
            if (entry.separator)
                continue;
            if (entry.popup)
                entries_.push_back(std::make_unique<MenuNode>(bar, index, *view, this));
            else
                entries_.push_back(std::make_unique<BarButtonNode>(bar, index, this));
        }
    }

    AtkRole role() const override { return ATK_ROLE_MENU_BAR; }
    // Left empty on purpose of the override, so the window's own text is not used as the bar's
    // name.
    std::u16string name() const override { return {}; }

protected:
    std::vector<Node*> current_children() override
    {
        std::vector<Node*> now;
        for (const auto& entry : entries_)
            now.push_back(entry.get());
        return now;
    }

private:
    std::vector<std::unique_ptr<Node>> entries_;
};

// The open popup: its items, which choose as the bar's items do.
class PopupNode : public WindowNode {
public:
    PopupNode(HWND popup, Node* root) : WindowNode(popup, root, Interfaces::Window)
    {
        // A popup that drops from a bar is owned by the bar, and its commands go to the window the
        // bar notifies. With any other owner, the owner itself receives them and there is no bar
        // to ask about input.
        HWND owner = GetWindow(popup, GW_OWNER);
        std::optional<MenuBarView> bar = describe_menubar(owner);
        // The menu is taken only if this window is the popup being tracked, so another popup's
        // items are not shown under it. This is done once, at construction.
        items_ = items_of(tracked_popup() == popup ? tracked_popup_menu() : nullptr, bar ? bar->notify : owner,
                          bar ? owner : nullptr, this);
    }

    AtkRole role() const override { return ATK_ROLE_MENU; }
    AtkLayer layer() const override { return ATK_LAYER_POPUP; }

protected:
    std::vector<Node*> current_children() override { return pointers(items_); }

private:
    std::vector<std::unique_ptr<MenuItemNode>> items_;
};

} // namespace

std::unique_ptr<WindowNode> make_menubar_node(HWND bar, Node* parent)
{
    return std::make_unique<MenuBarNode>(bar, parent);
}

// The caller owns the node. The popup has to be the tracked one by the time this is called, as the
// items are not looked for again later.
std::unique_ptr<WindowNode> make_popup_node(HWND popup, Node* root) { return std::make_unique<PopupNode>(popup, root); }

} // namespace veltrane::platform::accessibility
