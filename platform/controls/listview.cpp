// The list control ("SysListView32"): rows of text with a tag, kept in the
// system's word-sort order when the style asks, shown in report view under
// one header row, selected by taps, keys and typing, scrolled by its own bar, the
// wheel and the keys.
#include "controls/listview.h"

#include "accessibility/accessibility.h"
#include "base/text.h"
#include "controls/control_state.h"
#include "controls/listview_collation.h"
#include "controls/listview_rows.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace veltrane::platform {

namespace {

constexpr int kHeaderHeight = 20;
constexpr int kRowHeight = 18;
constexpr int kTextPadding = 4;
constexpr int kMinimumThumb = 12;
// How near a header divider a tap grabs it, either side, in the program's
// coordinates: the display scales them, so the reach grows with the scale.
constexpr int kDividerReach = 4;
constexpr int kMinimumColumnWidth = 20; // a column dragged narrower stops here
constexpr int kRowsPerWheelNotch = 3;
constexpr UINT kKnownStates = LVIS_SELECTED | LVIS_FOCUSED;
constexpr DWORD kTypingPause = 1000; // milliseconds between keys that still extend a search

struct Column {
    int format = LVCFMT_LEFT;
    int width = 0;
    std::u16string text;
    int subitem = 0;
};

// How a tap or a key changes the selection.
enum class Selection {
    Only,       // just this row
    Toggle,     // flip this row, keep the others (Ctrl)
    Range,      // the rows from the mark to this one (Shift)
    FocusOnly,  // move the focus, leave the selection (Ctrl with a key)
};

// The two scroll bars: the rows (vertical) and the columns (horizontal).
enum class Axis {
    Rows,
    Columns,
};

// What the pointer holds while its button is down.
struct Drag {
    enum class Kind {
        None,
        Thumb,   // a scroll bar's thumb
        Divider, // a header divider, resizing the column left of it
    };
    Kind kind = Kind::None;
    Axis axis = Axis::Rows; // the thumb's bar
    int column = -1;        // the divider's column
    int grab = 0;           // pointer offset from the thumb's start or from the divider
};

// Where in the list a tap lands. The header and the scroll bars are
// controls of their own on the system, so a double tap is one only when both
// of its taps land on the rows, or both on one divider of the header.
enum class TapTarget {
    Rows,
    Header,
    Divider,
    ScrollBar,
};

// Incremental search: what has been typed, and when the last of it came.
struct TypedPrefix {
    std::u16string text;
    DWORD time = 0;
};

struct ListView {
    ListView(HWND control, const CREATESTRUCTW&) : window(control), collation(RowCollation::for_user_locale()) {}
    HWND window = nullptr;
    RowCollation collation; // the user's locale's, as the list was made
    RowList rows;
    std::vector<Column> columns;
    int focused = -1;
    int mark = -1;
    int top = 0;  // the first row shown
    int left = 0; // how far the columns are scrolled, in pixels
    int wheel_remainder = 0;
    HFONT font = nullptr;
    Drag drag;
    TapTarget last_tapped = TapTarget::Rows;
    int last_divider = -1; // the column whose divider the last tap grabbed
    TypedPrefix typed;
    ListViewPaintCount painted;
};

ListView* state_of(HWND window) { return ControlState<ListView>::of(window); }

DWORD style_of(const ListView& list) { return static_cast<DWORD>(GetWindowLongW(list.window, GWL_STYLE)); }

bool valid_row(const ListView& list, int index) { return index >= 0 && index < list.rows.size(); }

// Geometry, in client coordinates.

RECT client_of(const ListView& list)
{
    RECT client;
    GetClientRect(list.window, &client);
    return client;
}

int rows_top(const ListView& list) { return (style_of(list) & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight; }

int columns_width(const ListView& list)
{
    int width = 0;
    for (const Column& column : list.columns)
        width += column.width;
    return width;
}

struct Bars {
    bool rows = false;    // the vertical bar, right
    bool columns = false; // the horizontal bar, at the bottom
};

// Each bar takes room from the other's view, so a list whose rows just fit
// may need both once its columns are wider than it. Two rounds settle it:
// neither bar can appear in the second without the other having in the first.
Bars bars_of(const ListView& list)
{
    RECT client = client_of(list);
    Bars bars;
    for (int round = 0; round < 2; ++round) {
        int height = client.bottom - rows_top(list) - (bars.columns ? GetSystemMetrics(SM_CYHSCROLL) : 0);
        bars.rows = list.rows.size() > std::max(0, height / kRowHeight);
        bars.columns = columns_width(list) > client.right - (bars.rows ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    }
    return bars;
}

// The bottom of the rows' area, above the horizontal bar.
int rows_bottom(const ListView& list)
{
    int bottom = client_of(list).bottom;
    return bars_of(list).columns ? std::max(0, bottom - GetSystemMetrics(SM_CYHSCROLL)) : bottom;
}

// The right of the rows' area, left of the vertical bar.
int content_right(const ListView& list)
{
    int right = client_of(list).right;
    return bars_of(list).rows ? std::max(0, right - GetSystemMetrics(SM_CXVSCROLL)) : right;
}

int count_per_page(const ListView& list) { return std::max(0, (rows_bottom(list) - rows_top(list)) / kRowHeight); }

int highest_top(const ListView& list) { return std::max(0, list.rows.size() - count_per_page(list)); }

int highest_left(const ListView& list) { return std::max(0, columns_width(list) - content_right(list)); }

// How far the columns are scrolled as shown. Rows that come and go can take
// the vertical bar away and give the columns more room; the place the user
// scrolled to is kept for when the bar comes back, as it does in a refresh.
int scrolled_left(const ListView& list) { return std::clamp(list.left, 0, highest_left(list)); }

// A scroll bar along one axis: its place, and what it scrolls, in rows for
// the vertical one and pixels for the horizontal one.
struct Bar {
    bool shown = false;
    RECT area {};
    int track = 0;    // the bar's length
    int page = 0;     // what is in view
    int total = 0;    // what there is
    int position = 0; // the first in view
    int highest = 0;  // the last place position can take
};

Bar bar_of(const ListView& list, Axis axis)
{
    RECT client = client_of(list);
    int right = content_right(list);
    int bottom = rows_bottom(list);
    if (axis == Axis::Rows)
        return Bar { .shown = bars_of(list).rows,
                     .area = RECT { right, 0, client.right, bottom },
                     .track = bottom,
                     .page = count_per_page(list),
                     .total = list.rows.size(),
                     .position = list.top,
                     .highest = highest_top(list) };
    return Bar { .shown = bars_of(list).columns,
                 .area = RECT { 0, bottom, right, client.bottom },
                 .track = right,
                 .page = right,
                 .total = columns_width(list),
                 .position = scrolled_left(list),
                 .highest = highest_left(list) };
}

// Along the bar's axis: rows run down, columns across.
int along(Axis axis, POINT point) { return axis == Axis::Rows ? point.y : point.x; }

struct Thumb {
    int start = 0;
    int end = 0;
};

// The thumb's length is the visible share; its place, the share before.
Thumb thumb_of(const Bar& bar)
{
    int length = std::min(bar.track, std::max(kMinimumThumb, bar.track * bar.page / std::max(1, bar.total)));
    int range = bar.track - length;
    int start = bar.highest > 0 ? range * bar.position / bar.highest : 0;
    return Thumb { start, start + length };
}

RECT row_rect(const ListView& list, int index)
{
    int y = rows_top(list) + (index - list.top) * kRowHeight;
    return RECT { 0, y, content_right(list), y + kRowHeight };
}

// The row under a point of the rows area, or -1 below the last row.
int row_at(const ListView& list, int y)
{
    int index = list.top + (y - rows_top(list)) / kRowHeight;
    return valid_row(list, index) ? index : -1;
}

void invalidate_row(const ListView& list, int index)
{
    if (!valid_row(list, index))
        return;
    RECT rect = row_rect(list, index);
    InvalidateRect(list.window, &rect, TRUE);
    note_accessible_change(list.window);
}

void invalidate_all(const ListView& list)
{
    InvalidateRect(list.window, nullptr, TRUE);
    note_accessible_change(list.window);
}

// Scrolling.

// Moves the first row, or the first pixel of the columns, in view, within
// what there is to show.
void scroll_to(ListView& list, Axis axis, int position)
{
    Bar bar = bar_of(list, axis);
    position = std::clamp(position, 0, bar.highest);
    if (position == bar.position)
        return;
    (axis == Axis::Rows ? list.top : list.left) = position;
    invalidate_all(list);
}

void set_top(ListView& list, int top) { scroll_to(list, Axis::Rows, top); }

bool ensure_visible(ListView& list, int index)
{
    if (!valid_row(list, index))
        return false;
    int page = count_per_page(list);
    if (index < list.top || page == 0)
        set_top(list, index);
    else if (index >= list.top + page)
        set_top(list, index - page + 1);
    return true;
}

// Row states and their notifications.

UINT state_of_row(const ListView& list, const Row& row, int index)
{
    return (row.selected ? LVIS_SELECTED : 0) | (list.focused == index ? LVIS_FOCUSED : 0);
}

UINT state_of_row(const ListView& list, int index) { return state_of_row(list, list.rows[index], index); }

LRESULT notify_parent(HWND window, NMHDR& header, UINT code)
{
    header.hwndFrom = window;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
    header.code = code;
    return SendMessageW(GetParent(window), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT notify_item_change(ListView& list, UINT code, int index, UINT old_state, UINT new_state)
{
    NMLISTVIEW change {};
    change.iItem = index;
    change.uOldState = old_state;
    change.uNewState = new_state;
    change.uChanged = LVIF_STATE;
    change.lParam = list.rows[index].tag;
    return notify_parent(list.window, change.hdr, code);
}

// Changes the states under mask; the parent may refuse in LVN_ITEMCHANGING.
bool change_row_state(ListView& list, int index, UINT state, UINT mask)
{
    mask &= kKnownStates;
    if (!valid_row(list, index))
        return false;
    bool gains_focus = (mask & state & LVIS_FOCUSED) && list.focused != index;
    if (gains_focus && valid_row(list, list.focused))
        change_row_state(list, list.focused, 0, LVIS_FOCUSED);
    if (!valid_row(list, index))
        return false;
    UINT old_state = state_of_row(list, index);
    UINT new_state = (old_state & ~mask) | (state & mask);
    if (new_state == old_state)
        return true;
    if (notify_item_change(list, LVN_ITEMCHANGING, index, old_state, new_state) || !valid_row(list, index))
        return false;
    list.rows[index].selected = new_state & LVIS_SELECTED;
    if (new_state & LVIS_FOCUSED)
        list.focused = index;
    else if (list.focused == index)
        list.focused = -1;
    invalidate_row(list, index);
    notify_item_change(list, LVN_ITEMCHANGED, index, old_state, new_state);
    return true;
}

// The rows whose selection differs from what wanted(index) says, found in
// one walk; the caller changes them one by one, as the parent's answers to
// each change may change the list.
template <typename Wanted>
std::vector<int> rows_to_select_or_not(const ListView& list, Wanted wanted)
{
    std::vector<int> found;
    list.rows.visit_from(0, [&](int index, const Row& row) {
        if (row.selected != wanted(index))
            found.push_back(index);
        return true;
    });
    return found;
}

// Selects first to last and nothing else, leaving the row that is about to
// take the focus to the caller, so that it changes once.
void select_range_except(ListView& list, int first, int last, int skipped)
{
    if (first > last)
        std::swap(first, last);
    auto inside = [&](int index) { return index >= first && index <= last; };
    for (int index : rows_to_select_or_not(list, inside)) {
        if (index != skipped)
            change_row_state(list, index, inside(index) ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}

void clear_selection(ListView& list)
{
    for (int index : rows_to_select_or_not(list, [](int) { return false; }))
        change_row_state(list, index, 0, LVIS_SELECTED);
}

void select_row(ListView& list, int index, Selection how)
{
    switch (how) {
    case Selection::Only:
        select_range_except(list, index, index, index);
        change_row_state(list, index, kKnownStates, kKnownStates);
        list.mark = index;
        break;
    case Selection::Toggle: {
        UINT selected = list.rows[index].selected ? 0 : LVIS_SELECTED;
        change_row_state(list, index, selected | LVIS_FOCUSED, kKnownStates);
        list.mark = index;
        break;
    }
    case Selection::Range:
        if (list.mark < 0)
            list.mark = index;
        select_range_except(list, list.mark, index, index);
        change_row_state(list, index, kKnownStates, kKnownStates);
        break;
    case Selection::FocusOnly:
        change_row_state(list, index, LVIS_FOCUSED, LVIS_FOCUSED);
        break;
    }
}

// Messages on rows.

int insert_sorted(ListView& list, Row row)
{
    bool descending = !(style_of(list) & LVS_SORTASCENDING);
    // Before the first row that sorts with or after the new one (with or
    // before it, descending): equal texts go in front of those already there.
    return list.rows.insert_sorted(std::move(row), [&](const Row& shown, const Row& added) {
        int order = compare_sort_keys(shown.key, added.key);
        return descending ? order > 0 : order < 0;
    });
}

void apply_inserted_state(ListView& list, int index, UINT state, UINT mask);

int listview_insert_item(ListView& list, const LVITEMW* item)
{
    if (!item || item->iSubItem != 0)
        return -1;
    Row row;
    if ((item->mask & LVIF_TEXT) && item->pszText)
        row.text = view_of(item->pszText);
    row.key = list.collation.sort_key(row.text);
    if (item->mask & LVIF_PARAM)
        row.tag = item->lParam;
    int index;
    if (style_of(list) & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        index = insert_sorted(list, std::move(row));
    } else {
        if (item->iItem < 0)
            return -1;
        index = std::min(item->iItem, list.rows.size());
        list.rows.insert(index, std::move(row));
    }
    if (list.focused >= index)
        ++list.focused;
    if (list.mark >= index)
        ++list.mark;
    invalidate_all(list);
    if (item->mask & LVIF_STATE)
        apply_inserted_state(list, index, item->state, item->stateMask);
    return index;
}

// The selection mark follows a row that becomes selected and focused at
// once, when there was none; the selected state alone leaves it.
void update_mark_for_state(ListView& list, int index, UINT state, UINT mask)
{
    UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    if (list.mark == -1 && (mask & both) == both && (state & both) == both && valid_row(list, index))
        list.mark = index;
}

void apply_inserted_state(ListView& list, int index, UINT state, UINT mask)
{
    change_row_state(list, index, state, mask);
    update_mark_for_state(list, index, state, mask);
}

BOOL listview_delete_item(ListView& list, int index)
{
    if (!valid_row(list, index))
        return FALSE;
    list.rows.erase(index);
    for (int* kept : { &list.focused, &list.mark }) {
        if (*kept == index)
            *kept = -1;
        else if (*kept > index)
            --*kept;
    }
    list.top = std::clamp(list.top, 0, highest_top(list));
    invalidate_all(list);
    return TRUE;
}

BOOL listview_delete_all_items(ListView& list)
{
    list.rows.clear();
    list.focused = -1;
    list.mark = -1;
    list.top = 0;
    invalidate_all(list);
    return TRUE;
}

int copy_row_text(const ListView& list, int index, int subitem, LPWSTR buffer, int capacity)
{
    std::u16string_view text;
    if (valid_row(list, index) && subitem == 0)
        text = list.rows[index].text;
    return copy_to_buffer(text, buffer, capacity);
}

BOOL listview_get_item(const ListView& list, LVITEMW* item)
{
    if (!item || !valid_row(list, item->iItem))
        return FALSE;
    if (item->mask & LVIF_TEXT)
        copy_row_text(list, item->iItem, item->iSubItem, item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM)
        item->lParam = list.rows[item->iItem].tag;
    if (item->mask & LVIF_STATE)
        item->state = state_of_row(list, item->iItem) & item->stateMask;
    return TRUE;
}

BOOL listview_set_item(ListView& list, const LVITEMW* item)
{
    if (!item || !valid_row(list, item->iItem) || item->iSubItem != 0)
        return FALSE;
    Row& row = list.rows[item->iItem];
    if (item->mask & LVIF_TEXT) {
        row.text = view_of(item->pszText);
        row.key = list.collation.sort_key(row.text);
    }
    if (item->mask & LVIF_PARAM)
        row.tag = item->lParam;
    invalidate_row(list, item->iItem);
    if (item->mask & LVIF_STATE) {
        change_row_state(list, item->iItem, item->state, item->stateMask);
        update_mark_for_state(list, item->iItem, item->state, item->stateMask);
    }
    return TRUE;
}

int listview_get_item_text(const ListView& list, int index, LVITEMW* item)
{
    if (!item)
        return 0;
    return copy_row_text(list, index, item->iSubItem, item->pszText, item->cchTextMax);
}

BOOL listview_set_item_state(ListView& list, int index, const LVITEMW* item)
{
    if (!item)
        return FALSE;
    if (index == -1) {
        for (int each = 0; each < list.rows.size(); ++each)
            change_row_state(list, each, item->state, item->stateMask);
        return TRUE;
    }
    if (!valid_row(list, index))
        return FALSE;
    change_row_state(list, index, item->state, item->stateMask);
    update_mark_for_state(list, index, item->state, item->stateMask);
    return TRUE;
}

UINT listview_get_item_state(const ListView& list, int index, UINT mask)
{
    return valid_row(list, index) ? state_of_row(list, index) & mask : 0;
}

int listview_get_next_item(const ListView& list, int start, UINT flags)
{
    UINT wanted = 0;
    if (flags & LVNI_SELECTED)
        wanted |= LVIS_SELECTED;
    if (flags & LVNI_FOCUSED)
        wanted |= LVIS_FOCUSED;
    int found = -1;
    list.rows.visit_from(std::max(0, start + 1), [&](int index, const Row& row) {
        if ((state_of_row(list, row, index) & wanted) != wanted)
            return true;
        found = index;
        return false;
    });
    return found;
}

int listview_get_selected_count(const ListView& list)
{
    int count = 0;
    list.rows.visit_from(0, [&](int, const Row& row) {
        count += row.selected ? 1 : 0;
        return true;
    });
    return count;
}

int listview_set_selection_mark(ListView& list, int index)
{
    int previous = list.mark;
    if (index == -1 || valid_row(list, index))
        list.mark = index;
    return previous;
}

// A row's rectangle in client coordinates, whether or not it is scrolled
// into view; the label is the first column's cell, the bounds the whole row.
BOOL listview_get_item_rect(const ListView& list, int index, RECT* rect)
{
    if (!rect || !valid_row(list, index))
        return FALSE;
    int part = rect->left;
    RECT row = row_rect(list, index);
    // Across the columns, where they are scrolled to.
    row.left = -scrolled_left(list);
    row.right = columns_width(list) + row.left;
    if (part == LVIR_LABEL || part == LVIR_SELECTBOUNDS || part == LVIR_ICON)
        row.right = row.left + (list.columns.empty() ? 0 : list.columns.front().width);
    *rect = row;
    return TRUE;
}

// Messages on columns.

// Once a column's width changes, the columns may no longer reach as far as
// they are scrolled.
void columns_changed(ListView& list)
{
    list.left = std::clamp(list.left, 0, highest_left(list));
    invalidate_all(list);
}

int listview_insert_column(ListView& list, int index, const LVCOLUMNW* column)
{
    if (!column || index < 0)
        return -1;
    Column added;
    if (column->mask & LVCF_FMT)
        added.format = column->fmt;
    if (column->mask & LVCF_WIDTH)
        added.width = std::max(0, column->cx);
    if (column->mask & LVCF_TEXT)
        added.text = view_of(column->pszText);
    if (column->mask & LVCF_SUBITEM)
        added.subitem = column->iSubItem;
    index = std::min(index, static_cast<int>(list.columns.size()));
    list.columns.insert(list.columns.begin() + index, std::move(added));
    columns_changed(list);
    return index;
}

BOOL listview_set_column(ListView& list, int index, const LVCOLUMNW* column)
{
    if (!column || index < 0 || index >= static_cast<int>(list.columns.size()))
        return FALSE;
    Column& changed = list.columns[static_cast<size_t>(index)];
    if (column->mask & LVCF_FMT)
        changed.format = column->fmt;
    if (column->mask & LVCF_WIDTH)
        changed.width = std::max(0, column->cx);
    if (column->mask & LVCF_TEXT)
        changed.text = view_of(column->pszText);
    if (column->mask & LVCF_SUBITEM)
        changed.subitem = column->iSubItem;
    columns_changed(list);
    return TRUE;
}

BOOL listview_get_column(const ListView& list, int index, LVCOLUMNW* column)
{
    if (!column || index < 0 || index >= static_cast<int>(list.columns.size()))
        return FALSE;
    const Column& shown = list.columns[static_cast<size_t>(index)];
    if (column->mask & LVCF_FMT)
        column->fmt = shown.format;
    if (column->mask & LVCF_WIDTH)
        column->cx = shown.width;
    if (column->mask & LVCF_TEXT)
        copy_to_buffer(shown.text, column->pszText, column->cchTextMax);
    if (column->mask & LVCF_SUBITEM)
        column->iSubItem = shown.subitem;
    return TRUE;
}

int listview_get_column_width(const ListView& list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.columns.size()))
        return 0;
    return list.columns[static_cast<size_t>(index)].width;
}

// The width that shows the widest of the column's texts whole. Only the
// first column has texts; each different text is measured once.
int fitting_width(const ListView& list, int index)
{
    if (index != 0)
        return kMinimumColumnWidth;
    const PangoFontDescription* font = list.font ? font_description(list.font) : nullptr;
    std::unordered_set<std::u16string_view> measured;
    int widest = 0;
    list.rows.visit_from(0, [&](int, const Row& row) {
        if (measured.insert(row.text).second)
            widest = std::max(widest, static_cast<int>(measure_text(row.text, font).cx));
        return true;
    });
    return std::max(kMinimumColumnWidth, widest + 2 * kTextPadding);
}

BOOL listview_set_column_width(ListView& list, int index, int width)
{
    if (index < 0 || index >= static_cast<int>(list.columns.size()) || (width < 0 && width != LVSCW_AUTOSIZE))
        return FALSE;
    list.columns[static_cast<size_t>(index)].width = width == LVSCW_AUTOSIZE ? fitting_width(list, index) : width;
    columns_changed(list);
    return TRUE;
}

// Input.

// The scroll bar a point is on, if any. Where both bars meet is neither's.
std::optional<Axis> scroll_bar_at(const ListView& list, POINT point)
{
    for (Axis axis : { Axis::Rows, Axis::Columns }) {
        Bar bar = bar_of(list, axis);
        if (bar.shown && PtInRect(&bar.area, point))
            return axis;
    }
    return std::nullopt;
}

bool in_corner(const ListView& list, POINT point)
{
    Bars bars = bars_of(list);
    return bars.rows && bars.columns && point.x >= content_right(list) && point.y >= rows_bottom(list);
}

// The column whose right divider a point in the header grabs, or -1. Where
// reaches overlap the later column wins, so that one dragged down to its
// minimum can still be widened.
int divider_at(const ListView& list, POINT point)
{
    if (point.y < 0 || point.y >= rows_top(list))
        return -1;
    int found = -1;
    int right = -scrolled_left(list);
    for (size_t column = 0; column < list.columns.size(); ++column) {
        right += list.columns[column].width;
        if (std::abs(point.x - right) <= kDividerReach)
            found = static_cast<int>(column);
    }
    return found;
}

int column_left(const ListView& list, int index)
{
    int left = -scrolled_left(list);
    for (int column = 0; column < index; ++column)
        left += list.columns[static_cast<size_t>(column)].width;
    return left;
}

void start_drag(ListView& list, Drag drag)
{
    list.drag = drag;
    SetCapture(list.window);
}

// The track either side of the thumb moves a page; the thumb is dragged.
void press_scroll_bar(ListView& list, Axis axis, POINT point)
{
    Bar bar = bar_of(list, axis);
    Thumb thumb = thumb_of(bar);
    int at = along(axis, point) - along(axis, POINT { bar.area.left, bar.area.top });
    int page = std::max(1, bar.page);
    if (at < thumb.start)
        scroll_to(list, axis, bar.position - page);
    else if (at >= thumb.end)
        scroll_to(list, axis, bar.position + page);
    else
        start_drag(list, Drag { Drag::Kind::Thumb, axis, -1, at - thumb.start });
}

void drag_thumb(ListView& list, POINT point)
{
    Bar bar = bar_of(list, list.drag.axis);
    Thumb thumb = thumb_of(bar);
    int range = bar.track - (thumb.end - thumb.start);
    if (range <= 0)
        return;
    int at = along(list.drag.axis, point) - along(list.drag.axis, POINT { bar.area.left, bar.area.top });
    int start = std::clamp(at - list.drag.grab, 0, range);
    scroll_to(list, list.drag.axis, (start * bar.highest + range / 2) / range);
}

void press_divider(ListView& list, int column, POINT point)
{
    int divider = column_left(list, column) + list.columns[static_cast<size_t>(column)].width;
    start_drag(list, Drag { Drag::Kind::Divider, Axis::Columns, column, point.x - divider });
}

void drag_divider(ListView& list, POINT point)
{
    int column = list.drag.column;
    if (column < 0 || column >= static_cast<int>(list.columns.size()))
        return;
    int width = std::max(kMinimumColumnWidth, point.x - list.drag.grab - column_left(list, column));
    if (width == list.columns[static_cast<size_t>(column)].width)
        return;
    list.columns[static_cast<size_t>(column)].width = width;
    columns_changed(list);
}

void drag_pointer(ListView& list, POINT point)
{
    if (list.drag.kind == Drag::Kind::Thumb)
        drag_thumb(list, point);
    else if (list.drag.kind == Drag::Kind::Divider)
        drag_divider(list, point);
}

void end_drag(ListView& list)
{
    if (list.drag.kind == Drag::Kind::None)
        return;
    list.drag = Drag {};
    if (GetCapture() == list.window)
        ReleaseCapture();
}

Selection selection_for_tap(const ListView& list, WPARAM keys)
{
    if (style_of(list) & LVS_SINGLESEL)
        return Selection::Only;
    if (keys & MK_CONTROL)
        return Selection::Toggle;
    if (keys & MK_SHIFT)
        return Selection::Range;
    return Selection::Only;
}

TapTarget target_at(const ListView& list, POINT point)
{
    if (scroll_bar_at(list, point) || in_corner(list, point))
        return TapTarget::ScrollBar;
    if (point.y >= rows_top(list))
        return TapTarget::Rows;
    return divider_at(list, point) >= 0 ? TapTarget::Divider : TapTarget::Header;
}

// Returns the row tapped, or -1 for the empty space below the rows and for
// the header and the scroll bar.
int listview_tap(ListView& list, POINT point, WPARAM keys)
{
    if (GetFocus() != list.window)
        SetFocus(list.window);
    list.last_tapped = target_at(list, point);
    list.last_divider = divider_at(list, point);
    switch (list.last_tapped) {
    case TapTarget::ScrollBar:
        if (std::optional<Axis> axis = scroll_bar_at(list, point))
            press_scroll_bar(list, *axis, point);
        return -1;
    case TapTarget::Divider:
        press_divider(list, list.last_divider, point);
        return -1;
    case TapTarget::Header:
        return -1;
    case TapTarget::Rows:
        break;
    }
    int index = row_at(list, point.y);
    if (index < 0) {
        clear_selection(list);
        return -1;
    }
    select_row(list, index, selection_for_tap(list, keys));
    ensure_visible(list, index);
    return index;
}

// A double tap on a divider fits the column left of it to its texts.
void listview_double_tap(ListView& list, POINT point, WPARAM keys)
{
    TapTarget target = target_at(list, point);
    if (target == TapTarget::Divider && list.last_tapped == TapTarget::Divider &&
        divider_at(list, point) == list.last_divider) {
        listview_set_column_width(list, list.last_divider, LVSCW_AUTOSIZE);
        return;
    }
    bool on_rows_both_times = list.last_tapped == TapTarget::Rows && target == TapTarget::Rows;
    int index = listview_tap(list, point, keys);
    if (!on_rows_both_times)
        return;
    NMITEMACTIVATE activate {};
    activate.iItem = index;
    activate.ptAction = point;
    notify_parent(list.window, activate.hdr, NM_DBLCLK);
}

// The row a navigation key moves the focus to, or -1 for other keys.
int key_target(const ListView& list, UINT key)
{
    int last = list.rows.size() - 1;
    if (last < 0)
        return -1;
    int current = list.focused;
    int page = std::max(1, count_per_page(list));
    int last_visible = std::min(last, list.top + page - 1);
    switch (key) {
    case VK_UP:
        return current < 0 ? 0 : std::max(0, current - 1);
    case VK_DOWN:
        return current < 0 ? 0 : std::min(last, current + 1);
    case VK_HOME:
        return 0;
    case VK_END:
        return last;
    // A page key goes first to the edge of what is shown, then a page on.
    case VK_PRIOR:
        if (current < 0)
            return list.top;
        return current > list.top ? list.top : std::max(0, current - page);
    case VK_NEXT:
        if (current < 0)
            return last_visible;
        return current < last_visible ? last_visible : std::min(last, current + page);
    default:
        return -1;
    }
}

void listview_key_down(ListView& list, UINT key)
{
    int target = key_target(list, key);
    if (target < 0)
        return;
    Selection how = Selection::Only;
    if (!(style_of(list) & LVS_SINGLESEL)) {
        if (GetKeyState(VK_SHIFT) & 0x8000)
            how = Selection::Range;
        else if (GetKeyState(VK_CONTROL) & 0x8000)
            how = Selection::FocusOnly;
    }
    select_row(list, target, how);
    ensure_visible(list, target);
}

// Typed characters select the next row whose text begins with them, without
// regard to case; after a pause a new search begins. One character typed
// again and again steps through the rows it begins, as the system's list does.
void listview_type(ListView& list, char16_t character, DWORD time)
{
    if (character < u' ' || list.rows.size() == 0)
        return;
    TypedPrefix& typed = list.typed;
    if (typed.text.empty() || time - typed.time > kTypingPause)
        typed.text.clear();
    typed.text.push_back(character);
    typed.time = time;
    bool repeated = std::all_of(typed.text.begin(), typed.text.end(), [&](char16_t unit) { return unit == typed.text.front(); });
    std::u16string_view prefix = repeated ? std::u16string_view(typed.text).substr(0, 1) : std::u16string_view(typed.text);
    // A new search starts after the focused row; a longer one may stay on it.
    int start = list.focused < 0 ? 0 : (repeated ? list.focused + 1 : list.focused);
    int found = -1;
    auto begins = [&](int index, const Row& row) {
        if (!starts_with_ignoring_case(row.text, prefix))
            return true;
        found = index;
        return false;
    };
    list.rows.visit_from(start, begins);
    if (found < 0)
        list.rows.visit_from(0, [&](int index, const Row& row) { return index < start && begins(index, row); });
    if (found < 0)
        return;
    select_row(list, found, Selection::Only);
    ensure_visible(list, found);
}

void listview_wheel(ListView& list, int delta)
{
    list.wheel_remainder += delta;
    int notches = list.wheel_remainder / WHEEL_DELTA;
    list.wheel_remainder -= notches * WHEEL_DELTA;
    set_top(list, list.top - notches * kRowsPerWheelNotch);
}

// Painting.

struct Palette {
    COLORREF text;
    COLORREF selected_fill;
    COLORREF selected_text;
};

Palette palette_for(bool enabled)
{
    if (!enabled)
        return Palette { GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT) };
    return Palette { GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT) };
}

void fill(cairo_t* cr, const RECT& rect, COLORREF color)
{
    set_source_color(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr);
}

UINT alignment_of(int format)
{
    switch (format & (LVCFMT_RIGHT | LVCFMT_CENTER)) {
    case LVCFMT_RIGHT:
        return DT_RIGHT;
    case LVCFMT_CENTER:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

void draw_cell_text(cairo_t* cr, std::u16string_view text, RECT cell, UINT alignment, const TextStyle& style)
{
    InflateRect(&cell, -kTextPadding, 0);
    if (cell.right <= cell.left)
        return;
    cairo_save(cr);
    draw_text(cr, text, cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | alignment, style);
    cairo_restore(cr);
}

// Drawing limited to a rectangle until the scope ends.
class ClipTo {
public:
    ClipTo(cairo_t* cr, const RECT& rect) : cr_(cr)
    {
        cairo_save(cr_);
        cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        cairo_clip(cr_);
    }
    ~ClipTo() { cairo_restore(cr_); }
    ClipTo(const ClipTo&) = delete;
    ClipTo& operator=(const ClipTo&) = delete;

private:
    cairo_t* cr_;
};

// The columns scroll with the rows under them; what lies past the list's
// right or over its scroll bar is not drawn.
void paint_header(cairo_t* cr, const ListView& list, const TextStyle& base)
{
    int right = content_right(list);
    fill(cr, RECT { 0, 0, right, kHeaderHeight }, GetSysColor(COLOR_BTNFACE));
    fill(cr, RECT { 0, kHeaderHeight - 1, right, kHeaderHeight }, RGB(128, 128, 128));
    ClipTo inside(cr, RECT { 0, 0, right, kHeaderHeight });
    int x = -scrolled_left(list);
    for (const Column& column : list.columns) {
        RECT cell { x, 0, x + column.width, kHeaderHeight - 1 };
        if (cell.right > 0)
            draw_cell_text(cr, column.text, cell, DT_LEFT, base);
        fill(cr, RECT { cell.right - 1, 2, cell.right, kHeaderHeight - 3 }, RGB(128, 128, 128));
        x += column.width;
        if (x >= right)
            break;
    }
}

void draw_focus_mark(cairo_t* cr, const RECT& rect, COLORREF color)
{
    cairo_save(cr);
    set_source_color(cr, color);
    double dash = 1.0;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left - 1, rect.bottom - rect.top - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// In report view the row's text is the first column's cell; with no column
// there is nothing to show.
void paint_row(cairo_t* cr, const ListView& list, int index, const Palette& colors, const TextStyle& base, bool has_focus)
{
    if (list.columns.empty())
        return;
    const Row& row = list.rows[index];
    RECT strip = row_rect(list, index);
    int left = -scrolled_left(list);
    RECT cell { left, strip.top, left + list.columns.front().width, strip.bottom };
    RECT shown;
    if (!IntersectRect(&shown, &cell, &strip))
        return;
    TextStyle style = base;
    style.color = colors.text;
    if (row.selected) {
        fill(cr, shown, colors.selected_fill);
        style.color = colors.selected_text;
    }
    {
        // Laid out in the whole cell, so that scrolling shows the rest of a long text.
        ClipTo inside(cr, shown);
        draw_cell_text(cr, row.text, cell, alignment_of(list.columns.front().format), style);
    }
    if (has_focus && list.focused == index)
        draw_focus_mark(cr, shown, row.selected ? colors.selected_text : colors.text);
}

void paint_scroll_bar(cairo_t* cr, const Bar& bar, Axis axis)
{
    const RECT& area = bar.area;
    fill(cr, area, RGB(232, 232, 232));
    Thumb thumb = thumb_of(bar);
    if (axis == Axis::Rows)
        fill(cr, RECT { area.left + 2, area.top + thumb.start + 1, area.right - 2, area.top + thumb.end - 1 },
             RGB(150, 150, 150));
    else
        fill(cr, RECT { area.left + thumb.start + 1, area.top + 2, area.left + thumb.end - 1, area.bottom - 2 },
             RGB(150, 150, 150));
}

void paint_scroll_bars(cairo_t* cr, const ListView& list)
{
    for (Axis axis : { Axis::Rows, Axis::Columns }) {
        Bar bar = bar_of(list, axis);
        if (bar.shown)
            paint_scroll_bar(cr, bar, axis);
    }
    Bars bars = bars_of(list);
    if (bars.rows && bars.columns) {
        RECT client = client_of(list);
        fill(cr, RECT { content_right(list), rows_bottom(list), client.right, client.bottom }, RGB(232, 232, 232));
    }
}

// Only the rows the paint area crosses are drawn, so a list of any length
// costs a screenful.
void listview_paint(ListView& list)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(list.window, &paint);
    cairo_t* cr = cairo_of(dc);
    ++list.painted.paints;
    list.painted.rows_in_last_paint = 0;
    if (cr) {
        bool enabled = IsWindowEnabled(list.window);
        Palette colors = palette_for(enabled);
        TextStyle base;
        base.color = colors.text;
        base.font = list.font ? font_description(list.font) : nullptr;
        fill(cr, paint.rcPaint, GetSysColor(COLOR_WINDOW));
        int first_row_y = rows_top(list);
        if (first_row_y > 0 && paint.rcPaint.top < first_row_y)
            paint_header(cr, list, base);
        int bottom = std::min<int>(paint.rcPaint.bottom, rows_bottom(list));
        if (bottom > first_row_y) {
            int first = list.top + std::max(0, paint.rcPaint.top - first_row_y) / kRowHeight;
            int last = std::min(list.rows.size() - 1, list.top + (bottom - 1 - first_row_y) / kRowHeight);
            bool has_focus = GetFocus() == list.window;
            for (int index = first; index <= last; ++index) {
                paint_row(cr, list, index, colors, base, has_focus);
                ++list.painted.rows_in_last_paint;
            }
        }
        paint_scroll_bars(cr, list);
    }
    EndPaint(list.window, &paint);
}

// The window procedure: each message, one call.

POINT point_of(LPARAM lParam) { return POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }; }

bool takes_input(HWND window) { return IsWindowEnabled(window); }

LRESULT CALLBACK listview_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState<ListView> list(window, message, lParam);
    if (!list)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    auto* column = reinterpret_cast<LVCOLUMNW*>(lParam);
    int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        listview_paint(*list);
        return 0;
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills what it paints
    case WM_SIZE:
        set_top(*list, list->top);
        columns_changed(*list);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        invalidate_row(*list, list->focused);
        return 0;
    case WM_ENABLE:
        invalidate_all(*list);
        return 0;
    case WM_SETFONT:
        list->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            invalidate_all(*list);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(list->font);
    case WM_LBUTTONDOWN:
        if (takes_input(window))
            listview_tap(*list, point_of(lParam), wParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (takes_input(window))
            listview_double_tap(*list, point_of(lParam), wParam);
        return 0;
    case WM_MOUSEMOVE:
        drag_pointer(*list, point_of(lParam));
        return 0;
    case WM_LBUTTONUP:
        end_drag(*list);
        return 0;
    case WM_CAPTURECHANGED:
        list->drag = Drag {};
        return 0;
    case WM_KEYDOWN:
        if (takes_input(window))
            listview_key_down(*list, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR:
        if (takes_input(window))
            listview_type(*list, static_cast<char16_t>(wParam), GetMessageTime());
        return 0;
    case WM_MOUSEWHEEL:
        if (takes_input(window))
            listview_wheel(*list, GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case LVM_GETITEMCOUNT:
        return list->rows.size();
    case LVM_INSERTITEMW:
        return listview_insert_item(*list, item);
    case LVM_DELETEITEM:
        return listview_delete_item(*list, index);
    case LVM_DELETEALLITEMS:
        return listview_delete_all_items(*list);
    case LVM_GETITEMW:
        return listview_get_item(*list, item);
    case LVM_SETITEMW:
        return listview_set_item(*list, item);
    case LVM_GETITEMTEXTW:
        return listview_get_item_text(*list, index, item);
    case LVM_SETITEMSTATE:
        return listview_set_item_state(*list, index, item);
    case LVM_GETITEMSTATE:
        return listview_get_item_state(*list, index, static_cast<UINT>(lParam));
    case LVM_GETITEMRECT:
        return listview_get_item_rect(*list, index, reinterpret_cast<RECT*>(lParam));
    case LVM_GETNEXTITEM:
        return listview_get_next_item(*list, index, static_cast<UINT>(LOWORD(lParam)));
    case LVM_GETSELECTEDCOUNT:
        return listview_get_selected_count(*list);
    case LVM_GETSELECTIONMARK:
        return list->mark;
    case LVM_SETSELECTIONMARK:
        return listview_set_selection_mark(*list, static_cast<int>(lParam));
    case LVM_ENSUREVISIBLE:
        return ensure_visible(*list, index);
    case LVM_GETTOPINDEX:
        return list->top;
    case LVM_GETCOUNTPERPAGE:
        return count_per_page(*list);
    case LVM_INSERTCOLUMNW:
        return listview_insert_column(*list, index, column);
    case LVM_SETCOLUMNW:
        return listview_set_column(*list, index, column);
    case LVM_GETCOLUMNW:
        return listview_get_column(*list, index, column);
    case LVM_GETCOLUMNWIDTH:
        return listview_get_column_width(*list, index);
    case LVM_SETCOLUMNWIDTH:
        return listview_set_column_width(*list, index, static_cast<short>(LOWORD(lParam)));
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

ListViewPaintCount listview_paint_count(HWND list)
{
    WCHAR class_name[32] = {};
    GetClassNameW(list, class_name, 32);
    if (view_of(class_name) != WC_LISTVIEWW)
        return ListViewPaintCount {};
    ListView* state = state_of(list);
    return state ? state->painted : ListViewPaintCount {};
}

void register_listview_class()
{
    WNDCLASSW list {};
    list.style = CS_DBLCLKS;
    list.lpfnWndProc = listview_proc;
    list.cbWndExtra = kControlStateBytes;
    list.lpszClassName = WC_LISTVIEWW;
    RegisterClassW(&list);
}

} // namespace veltrane::platform
