// The list and its rows, read through the list's own messages, so that a
// tool sees what the list shows and acts on it as the user would.
#include "accessibility/list_nodes.h"

#include "window/window.h"

#include <commctrl.h>

#include <array>

namespace veltrane::platform::accessibility {
namespace {

// Presents a list control to assistive tools as one node for the list and one node per row. A row
// node holds just the list's handle and its position, so each answer about it is asked of the
// control afresh. The list node owns the row nodes, grows or shrinks them to the control's row
// count, and keeps dropped ones until forget_children names them as gone. Choices made by a tool
// go back to the control as item state messages, and a changed selection is signalled when
// reconcile_own compares it with the last one reported.
UINT row_state(HWND list, int index, UINT mask)
{
    return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
}

class RowNode : public Node {
public:
    RowNode(HWND list, int index, Node* parent) : Node(parent, Interfaces::Component), list_(list), index_(index) {}

    AtkRole role() const override { return ATK_ROLE_LIST_ITEM; }

    std::u16string name() const override
    {
        // The buffer starts zeroed, so a message that writes nothing leaves an empty name. Text
        // beyond 511 characters is cut, as one place is needed for the terminator.
        std::array<WCHAR, 512> text {};
        LVITEMW item {};
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(index_), reinterpret_cast<LPARAM>(&item));
        return std::u16string(text.data());
    }

    void add_states(AtkStateSet* states) const override
    {
        atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (IsWindowEnabled(list_)) {
            atk_state_set_add_state(states, ATK_STATE_ENABLED);
            atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
        }
        Window* window = find_window(list_);
        if (window && is_really_visible(*window)) {
            atk_state_set_add_state(states, ATK_STATE_VISIBLE);
            int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
            int page = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
            // LVM_GETCOUNTPERPAGE counts only rows that fit whole, so the test takes one more for
            // a row cut off at the lower edge: with top 3 and page 5, rows 3 to 8 pass and row 9
            // does not.
            if (index_ >= top && index_ <= top + page)
                atk_state_set_add_state(states, ATK_STATE_SHOWING);
        }
        UINT state = row_state(list_, index_, LVIS_SELECTED | LVIS_FOCUSED);
        if (state & LVIS_SELECTED)
            atk_state_set_add_state(states, ATK_STATE_SELECTED);
        // The control keeps its focused row while the keyboard is elsewhere, so the row's flag
        // alone is not enough: the list itself must have the focus too.
        if ((state & LVIS_FOCUSED) && GetFocus() == list_)
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }

    std::optional<RECT> bounds() const override
    {
        // LVM_GETITEMRECT reads the wanted part from the left field before it overwrites the
        // rectangle, hence LVIR_BOUNDS in first place.
        RECT rect { LVIR_BOUNDS, 0, 0, 0 };
        Window* window = find_window(list_);
        if (!window ||
            !SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(index_), reinterpret_cast<LPARAM>(&rect)))
            return std::nullopt;
        RECT client = client_rect_on_screen(*window);
        // The control answers in its own client coordinates, while bounds are wanted on the
        // screen.
        OffsetRect(&rect, client.left, client.top);
        return rect;
    }

private:
    HWND list_;
    int index_;
};

// The rows are nodes by position: a refresh that changes a row's text
// renames it, one that adds or removes rows adds or removes the last ones.
class ListNode : public WindowNode {
public:
    ListNode(HWND list, Node* parent) : WindowNode(list, parent, Interfaces::Selection) {}

    AtkRole role() const override { return ATK_ROLE_LIST; }

    // Named by its column's header ("Application", "Process").
    std::u16string name() const override
    {
        std::array<WCHAR, 128> text {};
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT;
        column.pszText = text.data();
        column.cchTextMax = static_cast<int>(text.size());
        // Column 0 gives the name; a list without that column has an empty one.
        if (!SendMessageW(window(), LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)))
            return {};
        return std::u16string(text.data());
    }

    void add_states(AtkStateSet* states) const override
    {
        WindowNode::add_states(states);
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (GetFocus() == window())
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        if (!(GetWindowLongPtrW(window(), GWL_STYLE) & LVS_SINGLESEL))
            atk_state_set_add_state(states, ATK_STATE_MULTISELECTABLE);
    }

    // A row chosen from a tool is selected as a plain tap selects it, in a
    // list that takes several as in one that takes one: the others
    // lose the selection, it gains the selection and the focus, and the
    // list's parent is told of each change as it is of a tap's.
    bool select_child(int index) override
    {
        if (!valid(index) || !IsWindowEnabled(window()))
            return false;
        for (int other = 0; other < row_count(); ++other) {
            // Rows that are not selected are skipped, so the list's parent hears only of real
            // changes.
            if (other != index && (row_state(window(), other, LVIS_SELECTED) & LVIS_SELECTED))
                set_row_state(other, 0, LVIS_SELECTED);
        }
        set_row_state(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // The selection mark is where a range selection starts, so it has to follow the chosen row
        // or a later range would begin at the old one.
        SendMessageW(window(), LVM_SETSELECTIONMARK, 0, index);
        // FALSE refuses a partly visible row: the list scrolls until the whole row shows.
        SendMessageW(window(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
        return true;
    }

    bool deselect_child(int index) override
    {
        if (!valid(index))
            return false;
        // The mask names only LVIS_SELECTED, so the row keeps the focus if it has it.
        set_row_state(index, 0, LVIS_SELECTED);
        return true;
    }

    bool clear_selection() override
    {
        for (int index = 0; index < row_count(); ++index) {
            if (row_state(window(), index, LVIS_SELECTED) & LVIS_SELECTED)
                set_row_state(index, 0, LVIS_SELECTED);
        }
        return true;
    }

    bool child_selected(int index) const override
    {
        return valid(index) && (row_state(window(), index, LVIS_SELECTED) & LVIS_SELECTED);
    }

protected:
    // The rows are read again only after the list said it changed, or when
    // the list's focus or visibility (which the rows' states follow) did.
    bool may_have_changed() override
    {
        Window* list = find_window(window());
        // On the first call seen_ is empty, which counts as a change, so the rows are read at
        // least once.
        Seen now { change_count(window()), GetFocus() == window(), list && is_really_visible(*list) };
        if (seen_ && *seen_ == now)
            return false;
        seen_ = now;
        return true;
    }

    std::vector<Node*> current_children() override
    {
        int count = row_count();
        while (static_cast<int>(rows_.size()) > count) {
            // Rows leave from the end, so the nodes that stay keep their positions: going from 5
            // rows to 3 retires 4, then 3. They are moved and not destroyed, because pointers
            // given out by an earlier call may still be in use.
            retired_.push_back(std::move(rows_.back()));
            rows_.pop_back();
        }
        while (static_cast<int>(rows_.size()) < count)
            rows_.push_back(std::make_unique<RowNode>(window(), static_cast<int>(rows_.size()), this));
        std::vector<Node*> now;
        for (const auto& row : rows_)
            now.push_back(row.get());
        return now;
    }

    // Frees retired rows once they are reported gone. A row still in rows_ is not touched here.
    void forget_children(const std::vector<Node*>& gone) override
    {
        std::erase_if(retired_,
                      [&](const auto& row) { return std::find(gone.begin(), gone.end(), row.get()) != gone.end(); });
    }

    void reconcile_own() override
    {
        std::vector<int> selection;
        // Starting from -1 makes the search include row 0. With rows 2 and 5 selected, the calls
        // give 2, 5 and then -1, which ends the loop.
        for (int index = -1; (index = next_selected(index)) >= 0;)
            selection.push_back(index);
        if (selection == shown_selection_)
            return;
        // Stored before the signal goes out, so a handler that leads back here finds the selection
        // already noted and does not signal it again.
        shown_selection_ = std::move(selection);
        g_signal_emit_by_name(object(), "selection-changed");
    }

private:
    int row_count() const { return static_cast<int>(SendMessageW(window(), LVM_GETITEMCOUNT, 0, 0)); }
    bool valid(int index) const { return index >= 0 && index < row_count(); }
    int next_selected(int after) const
    {
        return static_cast<int>(SendMessageW(window(), LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
    }
    void set_row_state(int index, UINT state, UINT mask)
    {
        LVITEMW item {};
        item.state = state;
        // Only bits in the mask change: state 0 with mask LVIS_SELECTED clears the selection and
        // leaves the rest.
        item.stateMask = mask;
        SendMessageW(window(), LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }

    struct Seen {
        uint64_t changes;
        bool focused;
        bool visible;
        bool operator==(const Seen&) const = default;
    };

    std::vector<std::unique_ptr<RowNode>> rows_;
    std::vector<std::unique_ptr<RowNode>> retired_;
    std::vector<int> shown_selection_;
    std::optional<Seen> seen_;
};

} // namespace

std::unique_ptr<WindowNode> make_list_node(HWND list, Node* parent) { return std::make_unique<ListNode>(list, parent); }

} // namespace veltrane::platform::accessibility
