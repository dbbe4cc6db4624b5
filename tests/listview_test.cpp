// The list control on its own: sorted order, selection and its mark, taps,
// keys, scrolling, notifications to the parent and what it paints.
#include "controls/listview.h"
#include "controls/listview_collation.h"
#include "gdi/text_drawing.h"
#include "testing/headless_testing.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;

namespace {

// Tests send window messages to a real list control and queue pointer and key events for it, then
// check its answers, the notifications its parent received and the pixels on the screen. Messages
// sent with SendMessageW take effect at once, while queued input is handled when the message loop
// runs. That is why tests are cut into steps for drive(): one step queues input and a later one
// checks what came of it. parent_proc shares two globals with the tests, the recorded
// notifications and a flag that makes it refuse changes, and SetUp resets both. make_list replaces
// the fixture's current list, so tables of cases can start afresh on each pass.
constexpr int kListId = 102;
constexpr int kHeaderHeight = 20;
constexpr int kRowHeight = 18;
constexpr uint32_t kHighlight = 0x0054A6; // COLOR_HIGHLIGHT as the screen holds it

// One WM_NOTIFY as parent_proc saw it. The states stay 0 for a double click, whose branch fills in
// the item alone. The field order matters, since expected records are written as plain brace
// lists: code, wParam, id, item, old state, new state.
struct Notification {
    UINT code = 0;
    WPARAM wParam = 0;
    UINT_PTR id = 0;
    int item = 0;
    UINT old_state = 0;
    UINT new_state = 0;

    // Comparing whole records lets a test check a sequence of notifications, order included, with
    // one EXPECT_EQ on vectors.
    bool operator==(const Notification&) const = default;
};

// These are globals because a window procedure is a plain function and has no fixture to reach.
// What one test leaves here would show up in the next, so SetUp clears them.
std::vector<Notification> notifications;
bool refuse_changes = false;

// The locale variables as a test sets them (unset where not given), put
// back as they were at the end of the test.
class LocaleEnvironment {
public:
    // A null pointer means the variable is unset during the test. An empty string is something
    // else: the variable exists with no text, which one of the language cases depends on.
    struct Values {
        const char* lc_all = nullptr;
        const char* lc_collate = nullptr;
        const char* lang = nullptr;
    };
    // Handles all three variables, including those not given, so that the locale of the machine
    // running the tests can't influence the sorting.
    explicit LocaleEnvironment(Values values)
    {
        for (auto [name, value] :
             { std::pair { "LC_ALL", values.lc_all }, std::pair { "LC_COLLATE", values.lc_collate },
               std::pair { "LANG", values.lang } }) {
            // The old value is copied into a string before the variable is changed, because the
            // pointer from getenv may no longer be valid after setenv or unsetenv.
            const char* old = std::getenv(name);
            // nullopt records that the variable did not exist, so the destructor removes it again
            // instead of leaving it behind as an empty one.
            saved_.push_back({ name, old ? std::optional<std::string>(old) : std::nullopt });
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    // A copy would put the old values back a second time, perhaps in the middle of another test's
    // settings, so copying is ruled out.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    // The names are string literals and outlive the object, so keeping the bare pointers is
    // enough; the values are owned copies.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Records each WM_NOTIFY and hands other messages to the default procedure. The list sends its
// notifications from inside the message or input that causes them, so the vector holds them in the
// order in which the changes happened.
LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NOTIFY)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The three values given here come from the header that every notification record begins with;
    // the item and states start at 0 and are filled in by the branch below that fits the code.
    Notification seen { header->code, wParam, header->idFrom };
    if (header->code == NM_DBLCLK) {
        seen.item = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
    } else {
        // The record of LVN_ITEMCHANGING and LVN_ITEMCHANGED, which carries the row with its state
        // before and after the change.
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        seen.item = change->iItem;
        seen.old_state = change->uOldState;
        seen.new_state = change->uNewState;
    }
    notifications.push_back(seen);
    // A nonzero answer to LVN_ITEMCHANGING forbids the change. Any other code gets 0, even while
    // refuse_changes is set.
    return header->code == LVN_ITEMCHANGING && refuse_changes;
}

// Holds the parent window and the current list, with helpers that wrap the list's messages and
// turn row numbers into screen points. The members are public because the case functions of the
// selection mark test reach them through a ListViewTest&, which C++ would not allow a derived test
// class with protected members.
class ListViewTest : public ::testing::Test {
public:
    void SetUp() override
    {
        reset_platform();
        notifications.clear();
        refuse_changes = false;
        WNDCLASSW parent_class {};
        parent_class.lpfnWndProc = parent_proc;
        parent_class.lpszClassName = u"ListParent";
        RegisterClassW(&parent_class);
        // A popup without a border has its client area start at its own corner, so the list placed
        // at (10, 10) is at (10, 10) on the screen as well.
        parent = CreateWindowExW(0, u"ListParent", u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 360, 540, nullptr, nullptr, nullptr,
                                 nullptr);
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // a parent for its list.
        ASSERT_NE(parent, nullptr);
    }
    // The parent takes its controls with it, and they their state.
    void TearDown() override { DestroyWindow(parent); }

    // A list of 200 x (header + rows_shown rows) pixels at (10, 10) of the parent.
    HWND make_list(DWORD style = LVS_REPORT | LVS_SORTASCENDING, int rows_shown = 10)
    {
        // Loops over cases call this once per pass. The old control goes first, so that just one
        // list with this id lies at this place and takes the taps.
        if (list)
            DestroyWindow(list);
        // Whole rows fit exactly: ten rows below a header make 20 + 10 * 18 = 200 pixels, and
        // without a header 180. The counts per page and the expected top rows in the tests rest on
        // this.
        int height = ((style & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight) + rows_shown * kRowHeight;
        // For a child window the menu argument carries the control id, which comes back to the
        // parent as the wParam and idFrom of its notifications.
        list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
        EXPECT_NE(list, nullptr);
        // At 150 of the list's 200 pixels the column leaves room at its right, so no sideways bar
        // appears. The divider tests press around x = 150 and row_fill reads at x = 140, so both
        // depend on this width.
        add_column(u"Application", 150);
        return list;
    }

    // Inserts at index 0, so a second call pushes the earlier column to index 1. The answer is the
    // index the column got.
    LRESULT add_column(const char16_t* text, int width)
    {
        LVCOLUMNW column {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = const_cast<LPWSTR>(text);
        return SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }

    // Answers the row where the text landed, or -1 when the list refuses it. A sorted list chooses
    // the place itself and pays no heed to index; in an unsorted one the default of 0 puts each
    // new row at the top. The text is taken by value because the item record wants a pointer to
    // writable characters.
    int insert(std::u16string text, LPARAM tag = 0, int index = 0)
    {
        LVITEMW item {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = index;
        item.pszText = text.data();
        item.cchTextMax = 256;
        item.lParam = tag;
        return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }

    // Adds rows named r00000, r00001 and so on, tagged with their number. The leading zeros make
    // text order equal to number order, so in an ascending list row n has tag n. In an unsorted
    // list the rows end up in reverse, as each goes in at the top.
    void fill(int count)
    {
        for (int row = 0; row < count; ++row) {
            char16_t text[16];
            text[0] = u'r';
            int n = 1;
            // Takes the digits from the highest down: for row 42 they are 0, 0, 0, 4, 2, giving
            // r00042. Five digits are enough for numbers below 100000.
            for (int digit = 10000; digit > 0; digit /= 10)
                text[n++] = static_cast<char16_t>(u'0' + row / digit % 10);
            insert(std::u16string(text, n), row);
        }
    }

    // Reads the first column, as iSubItem stays 0. The buffer is one character longer than the
    // size passed and starts zeroed, so the result is terminated in any case; longer texts come
    // back cut.
    std::u16string text_of(int row)
    {
        WCHAR buffer[256] = {};
        LVITEMW item {};
        item.pszText = buffer;
        item.cchTextMax = 255;
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

    // The tag tells rows with equal text apart, which the text alone can't do.
    LPARAM tag_of(int row)
    {
        LVITEMW item {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.lParam;
    }

    // The mask names the bits that may change and state gives their new values. A row of -1
    // addresses all rows at once.
    void set_state(int row, UINT state, UINT mask)
    {
        LVITEMW item {};
        item.state = state;
        item.stateMask = mask;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageW(list, message, wParam, lParam); }
    int mark() { return static_cast<int>(send(LVM_GETSELECTIONMARK)); }
    int top() { return static_cast<int>(send(LVM_GETTOPINDEX)); }
    // The search looks at rows after the one given, so -1 starts it at row 0. The answer is -1
    // when no row has the focus.
    int focused() { return static_cast<int>(send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); }
    int selected_count() { return static_cast<int>(send(LVM_GETSELECTEDCOUNT)); }

    // Rows come back in ascending order, so tests can compare with a sorted list of numbers.
    std::vector<int> selected_rows()
    {
        std::vector<int> rows;
        // Each answer becomes the start of the next search, which looks beyond it; starting from
        // -1 lets row 0 be found, and an answer of -1 ends the loop.
        for (int row = -1; (row = static_cast<int>(send(LVM_GETNEXTITEM, row, LVNI_SELECTED))) != -1;)
            rows.push_back(row);
        return rows;
    }

    // The screen point in the middle of a shown row.
    POINT row_point(int row, int header = kHeaderHeight)
    {
        // With the list at its top, row 3 gives y = 20 + 3 * 18 + 9 = 83. The row need not exist:
        // row 7 of a list with five rows gives a point in the blank area below them. A list
        // without a header needs header = 0.
        POINT point { 40, header + (row - top()) * kRowHeight + kRowHeight / 2 };
        ClientToScreen(list, &point);
        return point;
    }

    // The colour a shown row is filled with, right of its text.
    uint32_t row_fill(int row)
    {
        // x = 140 is still inside the 150 pixel column and beyond the short texts the tests use.
        // The row must be in view, in a list that has a header.
        POINT point { 140, kHeaderHeight + (row - top()) * kRowHeight + kRowHeight / 2 };
        ClientToScreen(list, &point);
        return pixel(point.x, point.y);
    }

    // The tap is queued, not carried out here, so its effect is to be checked in a later step of
    // drive().
    void tap_row(int row, Modifier modifiers = Modifier::None)
    {
        POINT point = row_point(row);
        tap(point.x, point.y, modifiers);
    }

    // Runs each action at its own idle point of the message loop.
    void drive(std::vector<Step> steps)
    {
        // Returns when the loop has nothing left to do, so steps may hold references to a test's
        // local variables and a test may also check results after the call.
        run_steps(std::move(steps));
        pump_until_idle();
    }

    // A point of the list's client area, on the screen.
    POINT on_list(int x, int y)
    {
        POINT point { x, y };
        ClientToScreen(list, &point);
        return point;
    }

    // A press at the first point, moves through the others and a release
    // at the last, each a little after the one before.
    void drag_through(std::vector<POINT> path)
    {
        // Runs one time more than there are points, because the release is an event of its own at
        // the last point. Three points give a press at the first, moves to the second and third,
        // and a release at the third. The path needs at least one point, since the press reads
        // path[0].
        for (size_t step = 0; step <= path.size(); ++step) {
            DisplayEvent event;
            event.kind = step == 0
                             ? DisplayEvent::Kind::PointerDown
                             : (step == path.size() ? DisplayEvent::Kind::PointerUp : DisplayEvent::Kind::PointerMove);
            // On the extra last pass step equals path.size(), one past the end, so it is held back
            // to the last point.
            POINT at = path[std::min(step, path.size() - 1)];
            event.x = at.x;
            event.y = at.y;
            headless().advance_clock(30);
            headless().push(event);
        }
    }

    int column_width() { return static_cast<int>(send(LVM_GETCOLUMNWIDTH, 0)); }

    // How far the columns are scrolled: the rows' bounds start that far left.
    int scrolled_by()
    {
        // The message reads the kind of rectangle wanted from the left field and then overwrites
        // the record with the answer, so left is set beforehand. With the columns scrolled 212
        // pixels the row starts at -212 and the result is 212. The list needs a row 0 for this.
        RECT bounds { LVIR_BOUNDS };
        send(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
        return -bounds.left;
    }

    // A scroll bar's track or thumb at a point of the list.
    bool bar_at(int x, int y)
    {
        POINT point = on_list(x, y);
        uint32_t shown = pixel(point.x, point.y);
        // Either colour will do, because the point tested may lie under the thumb or beside it,
        // depending on how far the list is scrolled and how long the thumb is.
        return shown == 0xE8E8E8u || shown == 0x969696u;
    }
    // The horizontal bar along the list's bottom, the vertical one down its right.
    bool sideways_bar_shown()
    {
        RECT client;
        GetClientRect(list, &client);
        // Six pixels from the edge is the middle of a bar 12 pixels thick, the width by which the
        // row bar narrows the 200 pixel list to 188.
        return bar_at(client.right / 2, client.bottom - 6);
    }
    bool row_bar_shown()
    {
        RECT client;
        GetClientRect(list, &client);
        return bar_at(client.right - 6, client.bottom / 2);
    }

    // Dark pixels, the text's, in an area of the list's client.
    int text_pixels(RECT area)
    {
        POINT origin = on_list(0, 0);
        // The area arrives by value, so moving it to screen coordinates leaves the caller's
        // rectangle usable for the next check.
        OffsetRect(&area, origin.x, origin.y);
        return count_pixels(area, 0x000000, 100);
    }

    HWND parent = nullptr;
    // The current list, owned by the parent window. A test that destroys it by hand must also set
    // this to null, or the next make_list would destroy a window that is already gone.
    HWND list = nullptr;
};

// Inserts rows in mixed order and checks both the place each one is given at the time and the
// final order. Punctuation comes before digits, digits before letters, and a small letter before
// its capital.
TEST_F(ListViewTest, SortedRowsFollowTheSystemWordOrder)
{
    struct Insert {
        std::u16string text;
        int index; // what LVM_INSERTITEMW answers
    };
    // A row equal to one already there goes above it: the second "abc" (tag 10) is answered 4,
    // where the first one (tag 8) stood until then. The position in this table is the row's tag.
    const std::vector<Insert> inserts = {
        { u"b", 0 },    { u"B", 1 },     { u"a", 0 },   { u"A", 1 },   { u"_x", 0 },  { u"1", 1 },
        { u"Zeta", 6 }, { u"alpha", 4 }, { u"abc", 4 }, { u"Abc", 5 }, { u"abc", 4 }, { u"é", 10 },
        { u"e", 10 },   { u"f", 12 },    { u"~t", 1 },  { u"10", 3 },  { u"9", 4 },   { u" space", 0 },
    };
    struct Shown {
        std::u16string text;
        LPARAM tag;
    };
    // The two "abc" rows look alike, so their tags 10 and 8 show that the later one stands first.
    const std::vector<Shown> order = {
        { u" space", 17 }, { u"_x", 4 }, { u"~t", 14 },   { u"1", 5 }, { u"10", 15 }, { u"9", 16 },
        { u"a", 2 },       { u"A", 3 },  { u"abc", 10 },  { u"abc", 8 }, { u"Abc", 9 }, { u"alpha", 7 },
        { u"b", 0 },       { u"B", 1 },  { u"e", 12 },    { u"é", 11 }, { u"f", 13 },  { u"Zeta", 6 },
    };
    // The root collation's order, which English keeps.
    for (const char* lang : { static_cast<const char*>(nullptr), "C", "en_US.UTF-8" }) {
        SCOPED_TRACE(lang ? lang : "no locale");
        // Stays in force for the whole pass, so that creating the list and inserting into it see
        // the same locale. It has to come before make_list.
        LocaleEnvironment locale({ .lang = lang });
        make_list();
        for (size_t tag = 0; tag < inserts.size(); ++tag)
            EXPECT_EQ(insert(inserts[tag].text, static_cast<LPARAM>(tag)), inserts[tag].index) << "inserting " << tag;
        // A wrong count ends the test here, so that the loop below doesn't ask for rows the list
        // lacks.
        ASSERT_EQ(send(LVM_GETITEMCOUNT), static_cast<LRESULT>(order.size()));
        for (size_t row = 0; row < order.size(); ++row) {
            EXPECT_TRUE(text_of(static_cast<int>(row)) == order[row].text) << "row " << row;
            EXPECT_EQ(tag_of(static_cast<int>(row)), order[row].tag) << "row " << row;
        }
    }
}

TEST_F(ListViewTest, SortedRowsFollowTheUsersLanguage)
{
    struct Case {
        const char* what;
        LocaleEnvironment::Values locale;
        std::vector<std::u16string> order;
    };
    const std::vector<std::u16string> swedish { u"a", u"b", u"z", u"ä", u"ö" };
    // The root order puts these five letters as German does, so cases that fall back to it expect
    // this list. The C and POSIX cases set a Swedish LANG beneath, which would show if the
    // stronger variable were passed over.
    const std::vector<std::u16string> german { u"a", u"ä", u"b", u"ö", u"z" };
    const std::vector<Case> cases = {
        { "Swedish sorts ä after z", { .lang = "sv_SE.UTF-8" }, swedish },
        { "German sorts ä with a", { .lang = "de_DE.UTF-8" }, german },
        { "LC_COLLATE before LANG", { .lc_collate = "sv_SE.UTF-8", .lang = "de_DE.UTF-8" }, swedish },
        { "LC_ALL before LC_COLLATE", { .lc_all = "de_DE.UTF-8", .lc_collate = "sv_SE.UTF-8" }, german },
        { "an empty LC_ALL counts as unset", { .lc_all = "", .lc_collate = "sv_SE" }, swedish },
        { "C is the root order", { .lc_all = "C", .lang = "sv_SE.UTF-8" }, german },
        { "POSIX is the root order", { .lc_collate = "POSIX.UTF-8", .lang = "sv_SE.UTF-8" }, german },
        { "a locale without rules of its own gets the root order", { .lang = "xx_YY.UTF-8" }, german },
        { "a modifier leaves the language's order", { .lang = "sv_FI.UTF-8@euro" }, swedish },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LocaleEnvironment locale(test.locale);
        make_list();
        // Simply putting each row on top would give b, ä, a, ö, z, which is neither of the
        // expected orders, so the test can't pass without sorting.
        for (std::u16string text : { u"z", u"ö", u"a", u"ä", u"b" })
            insert(text);
        std::vector<std::u16string> shown;
        for (int row = 0; row < send(LVM_GETITEMCOUNT); ++row)
            shown.push_back(text_of(row));
        EXPECT_TRUE(shown == test.order);
    }
}

// Rows put in and taken out at every place, against a plain vector doing
// the same: the list keeps each row where the system would.
TEST_F(ListViewTest, ThousandsOfInsertsAndDeletesKeepEveryRowInItsPlace)
{
    struct Model {
        std::u16string text;
        LPARAM tag;
    };
    // Asks for the rows one message at a time. Tags are unique within a pass, so equal lists of
    // tags mean equal rows in equal places, even among rows with the same text.
    auto shown_tags = [&] {
        std::vector<LPARAM> tags;
        for (int row = 0; row < send(LVM_GETITEMCOUNT); ++row)
            tags.push_back(tag_of(row));
        return tags;
    };
    auto model_tags = [](const std::vector<Model>& model) {
        std::vector<LPARAM> tags;
        for (const Model& row : model)
            tags.push_back(row.tag);
        return tags;
    };
    // Eight names for thousands of rows make many equal texts, and pairs such as "bash" and "Bash"
    // that differ in case alone. Rows that tie are where a wrong place is most likely.
    const std::u16string names[] = { u"bash", u"Bash", u"python3", u"sh", u"sleep", u"app", u"App", u"zsh" };
    for (DWORD style : { DWORD(LVS_REPORT), DWORD(LVS_REPORT | LVS_SORTASCENDING) }) {
        SCOPED_TRACE(style & LVS_SORTASCENDING ? "sorted" : "unsorted");
        make_list(style);
        // The model sorts by the same collation the library offers for the user's locale, so this
        // test is about where rows are placed; which text sorts first is checked by the two tests
        // above.
        RowCollation order = RowCollation::for_user_locale();
        std::vector<Model> model;
        // A fixed start makes every run go through the same steps, so a failure can be repeated.
        uint32_t seed = 7;
        auto next = [&](uint32_t below) {
            seed = seed * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few numbers (the last two after
            // four), so they are dropped before the remainder is taken. below must not be 0.
            return (seed >> 8) % below;
        };
        for (LPARAM tag = 0; tag < 6000; ++tag) {
            // One step in four takes a row out, so the list grows and shrinks at every place.
            if (!model.empty() && next(4) == 0) {
                // The check for an empty model comes first in the condition above, so the range
                // here is at least 1.
                int gone = static_cast<int>(next(static_cast<uint32_t>(model.size())));
                ASSERT_TRUE(send(LVM_DELETEITEM, gone));
                model.erase(model.begin() + gone);
                continue;
            }
            std::u16string text = names[next(8)];
            // One more than the number of rows, so that a place after the last row can come up
            // too.
            int wanted = static_cast<int>(next(static_cast<uint32_t>(model.size() + 1)));
            if (style & LVS_SORTASCENDING) {
                // Finds the first row that does not sort before the new text, so a tie puts the
                // new row above its equals. With "app", "sh", "sh" in the list another "sh" goes
                // to index 1.
                auto place = std::partition_point(model.begin(), model.end(),
                                                  [&](const Model& row) { return order.compare(row.text, text) < 0; });
                wanted = static_cast<int>(place - model.begin());
            }
            // In the sorted list the index passed in is ignored, so the answer agrees with it only
            // if the list found the same place by itself. The test stops at the first difference,
            // because model and list would disagree from then on.
            ASSERT_EQ(insert(text, tag, wanted), wanted) << "insert " << tag;
            model.insert(model.begin() + wanted, Model { text, tag });
            // Comparing all rows takes a message for each, so it is done on a few steps only. A
            // step that removed a row has already gone on to the next and doesn't get here.
            if (tag % 1000 == 0) {
                ASSERT_EQ(shown_tags(), model_tags(model)) << "after " << tag;
            }
        }
        EXPECT_EQ(shown_tags(), model_tags(model));
    }
}

// In descending order ties still go above the rows already there. Without a sort style the index
// asked for decides, within limits.
TEST_F(ListViewTest, DescendingAndUnsortedListsPlaceRowsAsAsked)
{
    make_list(LVS_REPORT | LVS_SORTDESCENDING);
    EXPECT_EQ(insert(u"b"), 0);
    EXPECT_EQ(insert(u"a"), 1);
    EXPECT_EQ(insert(u"c"), 0);
    EXPECT_EQ(insert(u"B"), 1); // before the first row it sorts with or after: "b"
    EXPECT_TRUE(text_of(0) == u"c" && text_of(1) == u"B" && text_of(2) == u"b" && text_of(3) == u"a");

    make_list(LVS_REPORT);
    EXPECT_EQ(insert(u"z", 0, 0), 0);
    EXPECT_EQ(insert(u"a", 0, 5), 1); // past the end: appended
    EXPECT_EQ(insert(u"m", 0, 1), 1);
    // A negative index is refused with -1 and leaves the three rows as they were.
    EXPECT_EQ(insert(u"x", 0, -1), -1);
    EXPECT_TRUE(text_of(0) == u"z" && text_of(1) == u"m" && text_of(2) == u"a");
}

// The mark is the row a Shift selection starts from. Each case begins with a new list of five rows
// and no mark, does one thing and compares the mark afterwards.
TEST_F(ListViewTest, SelectionMarkIsSetOnlyWhereTheSystemSetsIt)
{
    struct Case {
        const char* name;
        std::function<void(ListViewTest&)> act; // run at idle points, so taps and keys arrive
        int mark;
    };
    // Setting state moves the mark under two conditions: selected and focused are set together,
    // and there is no mark yet. Row 2 given both gets the mark, but with the mark on row 1, giving
    // both to row 3 leaves it at 1. Later cases show the mark staying with its row: at 3 it
    // becomes 2 when row 1 is deleted, 4 when "a" is sorted in above it, and -1 when its own row
    // goes.
    const std::vector<Case> cases = {
        { "nothing done", [](ListViewTest&) {}, -1 },
        { "selected state alone", [](ListViewTest& t) { t.set_state(2, LVIS_SELECTED, LVIS_SELECTED); }, -1 },
        { "focused state alone", [](ListViewTest& t) { t.set_state(2, LVIS_FOCUSED, LVIS_FOCUSED); }, -1 },
        { "selected and focused", [](ListViewTest& t) { t.set_state(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }, 2 },
        { "selected and focused after a mark",
          [](ListViewTest& t) {
              t.send(LVM_SETSELECTIONMARK, 0, 1);
              t.set_state(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
          },
          1 },
        { "every row selected", [](ListViewTest& t) { t.set_state(-1, LVIS_SELECTED, LVIS_SELECTED); }, -1 },
        { "tap", [](ListViewTest& t) { t.tap_row(3); }, 3 },
        { "tap below the rows keeps it",
          [](ListViewTest& t) {
              t.tap_row(3);
              // The list has rows 0 to 4, so the place of row 7 is blank but still inside the
              // control.
              POINT below = t.row_point(7);
              tap(below.x, below.y);
          },
          3 },
        { "down key with no focus", [](ListViewTest&) { press_key(VK_DOWN); }, 0 },
        { "down key twice", [](ListViewTest&) { press_key(VK_DOWN); press_key(VK_DOWN); }, 1 },
        { "end key", [](ListViewTest&) { press_key(VK_END); }, 4 },
        { "set, then deleted row before it", [](ListViewTest& t) { t.send(LVM_SETSELECTIONMARK, 0, 3); t.send(LVM_DELETEITEM, 1); }, 2 },
        { "set, then its row deleted", [](ListViewTest& t) { t.send(LVM_SETSELECTIONMARK, 0, 3); t.send(LVM_DELETEITEM, 3); }, -1 },
        { "set, then a row after it deleted", [](ListViewTest& t) { t.send(LVM_SETSELECTIONMARK, 0, 3); t.send(LVM_DELETEITEM, 4); }, 3 },
        { "set, then all rows deleted", [](ListViewTest& t) { t.send(LVM_SETSELECTIONMARK, 0, 3); t.send(LVM_DELETEALLITEMS); }, -1 },
        { "set, then a row sorted in before it", [](ListViewTest& t) { t.send(LVM_SETSELECTIONMARK, 0, 3); t.insert(u"a"); }, 4 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        make_list();
        for (std::u16string text : { u"b", u"c", u"d", u"e", u"f" })
            insert(text);
        // Keys go to the window with the focus, so without this the key cases would not reach the
        // list.
        SetFocus(list);
        drive({ [&] { test.act(*this); }, [&] { EXPECT_EQ(mark(), test.mark); } });
    }
}

TEST_F(ListViewTest, SetSelectionMarkAnswersThePreviousMark)
{
    make_list();
    fill(5);
    EXPECT_EQ(send(LVM_SETSELECTIONMARK, 0, 2), -1);
    EXPECT_EQ(send(LVM_SETSELECTIONMARK, 0, 4), 2);
    // Passing -1 clears the mark and still answers the one that was there.
    EXPECT_EQ(send(LVM_SETSELECTIONMARK, 0, -1), 4);
    EXPECT_EQ(mark(), -1);
}

TEST_F(ListViewTest, TapSelectsOneRowAndFocusesTheList)
{
    make_list();
    fill(5);
    drive({ [&] { tap_row(1); },
            [&] {
                EXPECT_EQ(selected_rows(), std::vector<int> { 1 });
                EXPECT_EQ(focused(), 1);
                EXPECT_EQ(GetFocus(), list);
                // Queued as the step's last act, after the checks on the first tap; its own
                // outcome is checked in the next step.
                tap_row(3);
            },
            [&] {
                EXPECT_EQ(selected_rows(), std::vector<int> { 3 });
                EXPECT_EQ(focused(), 3);
                EXPECT_EQ(mark(), 3);
            } });
}

TEST_F(ListViewTest, CtrlTapSelectsSeveralRowsWithTheMarkOnTheLastTapped)
{
    make_list();
    fill(6);
    drive({ [&] { tap_row(1); },
            [&] { tap_row(3, Modifier::Control); },
            [&] { tap_row(4, Modifier::Control); },
            [&] {
                EXPECT_EQ(selected_rows(), (std::vector<int> { 1, 3, 4 }));
                EXPECT_EQ(selected_count(), 3);
                EXPECT_EQ(mark(), 4);
                // Taking a row out of the selection still moves the mark to it, as the next step
                // shows: row 3 is no longer selected, yet the mark is 3.
                tap_row(3, Modifier::Control); // a second Ctrl+tap takes the row out again
            },
            [&] {
                EXPECT_EQ(selected_rows(), (std::vector<int> { 1, 4 }));
                EXPECT_EQ(mark(), 3);
                tap_row(5, Modifier::Shift); // from the mark to here
            },
            [&] {
                // Shift+tap replaces the selection with the range from mark 3 to row 5, so row 1
                // drops out. The mark stays where it was while the focus moves to the tapped row,
                // which allows a further Shift+tap to start from 3 again.
                EXPECT_EQ(selected_rows(), (std::vector<int> { 3, 4, 5 }));
                EXPECT_EQ(mark(), 3);
                EXPECT_EQ(focused(), 5);
            } });
}

TEST_F(ListViewTest, SingleSelectionListIgnoresCtrlForSelection)
{
    // With this style a Ctrl+tap moves the selection as a plain tap does, where it would otherwise
    // add row 2 to row 0.
    make_list(LVS_REPORT | LVS_SINGLESEL);
    fill(4);
    drive({ [&] { tap_row(0); }, [&] { tap_row(2, Modifier::Control); },
            [&] { EXPECT_EQ(selected_rows(), std::vector<int> { 2 }); } });
}

TEST_F(ListViewTest, KeysMoveTheSelectedRowAndKeepItInView)
{
    make_list(LVS_REPORT | LVS_SORTASCENDING, 10);
    fill(100);
    ASSERT_EQ(send(LVM_GETCOUNTPERPAGE), 10);
    struct Case {
        UINT key;
        int row; // the focused and only selected row afterwards
        int top;
    };
    // A page is ten rows. Page down goes first to the last row in view (1 to 9) and from there a
    // whole page on, 9 to 19, which makes rows 10 to 19 visible. Page up does the same in the
    // other direction: 20 to 11, the first row in view, then 11 to 1. At either end a further key
    // stays on the row. The cases build on one another, so their order matters.
    const std::vector<Case> cases = {
        { VK_DOWN, 0, 0 },  { VK_DOWN, 1, 0 },  { VK_NEXT, 9, 0 },  { VK_NEXT, 19, 10 }, { VK_DOWN, 20, 11 },
        { VK_PRIOR, 11, 11 }, { VK_PRIOR, 1, 1 }, { VK_UP, 0, 0 },   { VK_UP, 0, 0 },    { VK_END, 99, 90 },
        { VK_DOWN, 99, 90 }, { VK_HOME, 0, 0 },
    };
    SetFocus(list);
    std::vector<Step> steps;
    for (const Case& test : cases) {
        steps.push_back([key = test.key] { press_key(key); });
        // The case is captured by value because the steps run after this loop has ended; the
        // fixture is reached through its this pointer.
        steps.push_back([&, test] {
            SCOPED_TRACE(::testing::Message() << "key " << test.key << " to row " << test.row);
            EXPECT_EQ(selected_rows(), std::vector<int> { test.row });
            EXPECT_EQ(focused(), test.row);
            EXPECT_EQ(mark(), test.row);
            EXPECT_EQ(top(), test.top);
        });
    }
    drive(std::move(steps));
}

TEST_F(ListViewTest, ShiftKeyExtendsTheSelectionFromTheMark)
{
    make_list();
    fill(10);
    SetFocus(list);
    // Both presses are queued in one step and handled in turn, moving the focus from 2 to 3 to 4.
    // The mark stays at 2, so the range grows instead of moving along.
    drive({ [&] { tap_row(2); }, [&] { press_key(VK_DOWN, Modifier::Shift); press_key(VK_DOWN, Modifier::Shift); },
            [&] {
                EXPECT_EQ(selected_rows(), (std::vector<int> { 2, 3, 4 }));
                EXPECT_EQ(mark(), 2);
                EXPECT_EQ(focused(), 4);
            } });
}

// A wheel notch scrolls three rows, so the top goes to 3, then to 9 after two more notches. Ten
// notches back would be 30 rows and stop at 0.
TEST_F(ListViewTest, RowsBeyondTheHeightScrollByWheelKeysAndBar)
{
    make_list(LVS_REPORT | LVS_SORTASCENDING, 10);
    fill(100);
    RECT client;
    GetClientRect(list, &client);
    // A point in the row bar at the list's right edge. Its y is the top of the client area, so the
    // tap below can add the height and land near the bar's lower end.
    POINT track { client.right - 3, 0 };
    ClientToScreen(list, &track);
    POINT middle = row_point(5);
    drive({ [&] { turn_wheel(middle.x, middle.y, -WHEEL_DELTA); },
            [&] {
                EXPECT_EQ(top(), 3);
                turn_wheel(middle.x, middle.y, -2 * WHEEL_DELTA);
            },
            [&] {
                EXPECT_EQ(top(), 9);
                turn_wheel(middle.x, middle.y, 10 * WHEEL_DELTA);
            },
            [&] {
                EXPECT_EQ(top(), 0);
                tap(track.x, track.y + client.bottom - 5); // the track below the thumb: a page on
            },
            [&] {
                EXPECT_EQ(top(), 10);
                EXPECT_EQ(selected_count(), 0) << "a tap on the bar selects nothing";
                SetFocus(list);
                press_key(VK_END);
            },
            [&] {
                EXPECT_EQ(top(), 90);
                EXPECT_EQ(focused(), 99);
                // Row 40 lies above the view, which starts at 90, so the list scrolls just far
                // enough to put it first. A sent message acts at once, so the new top can be read
                // in the same step.
                send(LVM_ENSUREVISIBLE, 40, FALSE);
                EXPECT_EQ(top(), 40);
                // The left field tells the message which rectangle is wanted; row 41 is then the
                // second row shown, at y = 20 + 18 = 38.
                RECT shown { LVIR_BOUNDS };
                EXPECT_TRUE(send(LVM_GETITEMRECT, 41, reinterpret_cast<LPARAM>(&shown)));
                EXPECT_EQ(shown.top, kHeaderHeight + kRowHeight) << "rows are placed where they are drawn";
                EXPECT_EQ(shown.bottom - shown.top, kRowHeight);
                // Deleting row 0 again and again removes the first 95 rows. The view must follow
                // as the list gets shorter, or the remaining rows would be scrolled out of sight.
                for (int row = 0; row < 95; ++row)
                    send(LVM_DELETEITEM, 0);
                EXPECT_EQ(top(), 0) << "five rows left fit without scrolling";
            } });
}

TEST_F(ListViewTest, DraggingTheThumbScrollsTheRows)
{
    make_list(LVS_REPORT | LVS_SORTASCENDING, 10);
    fill(100);
    RECT client;
    GetClientRect(list, &client);
    // The bar starts at the list's upper edge, beside the header, so with the first row on top the
    // thumb is found at y = 5.
    POINT grip { client.right - 3, 5 };
    ClientToScreen(list, &grip);
    // The events are pushed one by one here instead of through drag_through, so that a step can
    // check the scrolling and the capture while the button is still down.
    auto pointer = [](DisplayEvent::Kind kind, POINT at) {
        DisplayEvent event;
        event.kind = kind;
        event.x = at.x;
        event.y = at.y;
        headless().advance_clock(30);
        headless().push(event);
    };
    drive({ [&] {
               pointer(DisplayEvent::Kind::PointerDown, grip);
               pointer(DisplayEvent::Kind::PointerMove, POINT { grip.x, grip.y + 1000 }); // past the list: capture holds
           },
            [&] {
                // With ten of 100 rows in view the last possible top row is 90, however far the
                // pointer goes.
                EXPECT_EQ(top(), 90);
                EXPECT_EQ(GetCapture(), list);
                pointer(DisplayEvent::Kind::PointerMove, POINT { grip.x, grip.y - 100 });
                pointer(DisplayEvent::Kind::PointerUp, POINT { grip.x, grip.y - 100 });
            },
            [&] {
                EXPECT_EQ(top(), 0);
                EXPECT_EQ(GetCapture(), nullptr);
            } });
}

TEST_F(ListViewTest, DraggingAHeaderDividerResizesTheColumn)
{
    constexpr int header = kHeaderHeight / 2;
    struct Case {
        const char* what;
        POINT from;
        int to;    // the x the pointer is dragged to
        int width; // the column's afterwards
    };
    // The column changes by the distance the pointer travels, not to the pointer's own x: a press
    // at 147 dragged to 97 is 50 to the left, so 150 becomes 100, and 153 to 183 gives 180. A
    // press three pixels from the divider still grips it, one ten pixels away doesn't. Dragging to
    // 0 would leave nothing, and the minimum of 20 holds.
    const std::vector<Case> cases = {
        { "on the divider, wider", { 150, header }, 190, 190 },
        { "a little left of it, narrower", { 147, header }, 97, 100 },
        { "a little right of it", { 153, header }, 183, 180 },
        { "past the list's right, where the capture holds", { 150, header }, 330, 330 },
        { "not narrower than the minimum", { 150, header }, 0, 20 },
        { "from the header away from the divider: nothing", { 140, header }, 190, 150 },
        { "from the rows below the divider: nothing", { 150, kHeaderHeight + 5 }, 190, 150 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        make_list();
        fill(3);
        // The expected widths are worked out from 150, so with another start width the cases would
        // say nothing.
        ASSERT_EQ(column_width(), 150) << "the program's width is the start width";
        drive({ [&] {
                   drag_through({ on_list(test.from.x, test.from.y), on_list((test.from.x + test.to) / 2, test.from.y),
                                  on_list(test.to, test.from.y) });
               },
                [&] {
                    EXPECT_EQ(column_width(), test.width);
                    EXPECT_EQ(GetCapture(), nullptr);
                } });
    }
}

TEST_F(ListViewTest, DoubleTapOnADividerFitsTheColumnToItsWidestRow)
{
    const std::u16string longest = u"A window title far longer than the column is wide";
    // The width a fitted column should have: the text as measured plus 8 pixels.
    auto fitted = [](std::u16string_view text) { return static_cast<int>(measure_text(text, nullptr).cx) + 8; };
    struct Case {
        const char* what;
        std::vector<std::u16string> rows;
        int width;
    };
    // The header's own title does not count when fitting. With no rows the column shrinks to the
    // minimum of 20, although "Application" stands above it.
    const std::vector<Case> cases = {
        { "wider, to the longest title", { u"Terminal", longest, u"Files" }, fitted(longest) },
        { "narrower, to short titles", { u"ab", u"abcd", u"a" }, fitted(u"abcd") },
        { "no narrower than the minimum", {}, 20 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        make_list();
        for (const std::u16string& text : test.rows)
            insert(text);
        POINT divider = on_list(151, kHeaderHeight / 2);
        POINT elsewhere = on_list(60, kHeaderHeight / 2);
        drive({ [&] { double_tap(divider.x, divider.y); },
                [&] {
                    EXPECT_EQ(column_width(), test.width);
                    // Puts the width back to 150, so that the next step can tell whether the tap
                    // away from the divider changed it.
                    send(LVM_SETCOLUMNWIDTH, 0, 150);
                    double_tap(elsewhere.x, elsewhere.y);
                },
                [&] { EXPECT_EQ(column_width(), 150) << "a double tap on the header away from a divider"; } });
    }
}

TEST_F(ListViewTest, SidewaysScrollBarShowsOnlyForColumnsWiderThanTheList)
{
    struct Case {
        const char* what;
        int width;
        int rows;
        bool bar;
        int per_page;
        bool row_bar;
    };
    // The two bars affect each other. The list is 200 pixels wide and the row bar takes 12, so
    // with 100 rows a column of 188 fits and one of 190 does not. The sideways bar costs one row,
    // leaving nine: three rows are still in view, but ten no longer fit and bring up the row bar
    // as well.
    const std::vector<Case> cases = {
        { "narrower than the list", 150, 3, false, 10, false },
        { "exactly as wide", 200, 3, false, 10, false },
        { "a pixel wider, taking the bottom row's room", 201, 3, true, 9, false },
        { "wider than what the row bar leaves", 190, 100, true, 9, true },
        { "as wide as what the row bar leaves", 188, 100, false, 10, true },
        { "rows that just fit need the row bar once the bar takes a row's room", 201, 10, true, 9, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        make_list();
        fill(test.rows);
        send(LVM_SETCOLUMNWIDTH, 0, test.width);
        // The checks run as a step so that the list has been painted with its new width before
        // pixels are read from the screen.
        drive({ [&] {
            EXPECT_EQ(sideways_bar_shown(), test.bar);
            EXPECT_EQ(send(LVM_GETCOUNTPERPAGE), test.per_page);
            EXPECT_EQ(row_bar_shown(), test.row_bar);
        } });
    }
}

// The title is blank up to its last letters, which lie past the list's
// right: they show only once the columns are scrolled.
TEST_F(ListViewTest, ScrollingSidewaysShowsTheCutOffEndOfALongTitle)
{
    make_list();
    insert(std::u16string(90, u' ') + u"WWWW");
    // Fits the column to the row's text, so that the letters end close to the column's right edge,
    // well beyond the 200 pixels in view.
    send(LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    int width = column_width();
    // The rest of the test needs the letters out of sight at first and room to scroll, so it ends
    // here if the font makes the title too narrow.
    ASSERT_GT(width, 300);
    const RECT row { 0, kHeaderHeight, 200, kHeaderHeight + kRowHeight };
    const RECT header { 0, 0, 200, kHeaderHeight - 1 };
    RECT client;
    GetClientRect(list, &client);
    int bar_y = client.bottom - 6;
    drive({ [&] {
               EXPECT_EQ(text_pixels(row), 0) << "the end of the title is cut off";
               EXPECT_GT(text_pixels(header), 0);
               // The last point is far past the bar's end, so the thumb stops at its right end
               // whatever its length.
               drag_through(
                   { on_list(5, bar_y), on_list(100, bar_y), on_list(600, bar_y) }); // the thumb, at the left end
           },
            [&] {
                EXPECT_EQ(scrolled_by(), width - 200) << "the thumb dragged to the right end";
                EXPECT_GT(text_pixels(row), 0) << "the end of the title shows";
                EXPECT_EQ(text_pixels(header), 0) << "the header's text scrolled away with its column";
                drag_through({ on_list(197, bar_y), on_list(-300, bar_y) }); // the thumb, now at the right end
            },
            [&] {
                EXPECT_EQ(scrolled_by(), 0) << "the thumb dragged back to the left end";
                EXPECT_EQ(text_pixels(row), 0);
                POINT track = on_list(195, bar_y); // right of the thumb
                tap(track.x, track.y);
            },
            [&] {
                // A page is the 200 pixels in view, but no more than width - 200 pixels can be
                // scrolled. A title of 350 pixels would stop at 150.
                EXPECT_EQ(scrolled_by(), std::min(200, width - 200))
                    << "a tap on the track: a page on, at most to the end";
                EXPECT_EQ(selected_count(), 0) << "a tap on the bar selects nothing";
                send(LVM_SETCOLUMNWIDTH, 0, 150);
                EXPECT_EQ(scrolled_by(), 0) << "a column that fits again is not left scrolled";
            } });
}

// Rows that come and go take the row bar away and bring it back, as a
// refresh does: the columns end at the list's right meanwhile, and go back
// to where the user scrolled them once the bar is back.
TEST_F(ListViewTest, ColumnsStayScrolledWhereTheUserLeftThemAsRowsComeAndGo)
{
    make_list();
    fill(100);
    send(LVM_SETCOLUMNWIDTH, 0, 400);
    RECT client;
    GetClientRect(list, &client);
    int bar_y = client.bottom - 6;
    drive({ [&] {
               drag_through({ on_list(5, bar_y), on_list(600, bar_y) });
           },
            [&] {
                // With the row bar shown 188 pixels remain for the columns, so the far end of a
                // 400 pixel column is reached at 212.
                EXPECT_EQ(scrolled_by(), 400 - 188) << "to the end, left of the row bar";
                for (int row = 0; row < 95; ++row)
                    send(LVM_DELETEITEM, 0);
                // Five rows need no row bar, so 200 pixels are in view and 200 is the most that
                // can be scrolled; keeping 212 would leave 12 blank pixels at the right.
                EXPECT_EQ(scrolled_by(), 400 - 200) << "no gap where the row bar was";
                for (int row = 0; row < 95; ++row)
                    insert(u"again");
                // The list goes back to 212, not to the 200 shown meanwhile, so the position the
                // user chose has to be kept apart from the one limited for display.
                EXPECT_EQ(scrolled_by(), 400 - 188);
            } });
}

TEST_F(ListViewTest, OnlyTheVisibleRowsArePainted)
{
    make_list(LVS_REPORT | LVS_SORTASCENDING, 10);
    fill(5000);
    drive({ [&] {
               ListViewPaintCount painted = listview_paint_count(list);
               // All 5000 inserts came before the loop ran, so they end in a single paint, and
               // that paint draws just the ten rows in view.
               EXPECT_EQ(painted.paints, 1);
               EXPECT_EQ(painted.rows_in_last_paint, 10);
               set_state(0, LVIS_SELECTED, LVIS_SELECTED);
               set_state(20, LVIS_SELECTED, LVIS_SELECTED);
           },
            [&] {
                // Row 0 shows highlighted, row 1 not; row 20 is out of sight.
                EXPECT_EQ(row_fill(0), kHighlight);
                EXPECT_EQ(row_fill(1), 0xFFFFFFu);
                EXPECT_LE(listview_paint_count(list).rows_in_last_paint, 2) << "only the changed row is repainted";
                send(LVM_ENSUREVISIBLE, 20, FALSE);
            },
            [&] {
                // Row 20 lay below the view, so the list scrolls just far enough to make it the
                // last of the ten rows shown: 20 - 10 + 1 = 11.
                EXPECT_EQ(top(), 11);
                EXPECT_EQ(row_fill(20), kHighlight);
                EXPECT_LE(listview_paint_count(list).rows_in_last_paint, 11);
            } });
}

TEST_F(ListViewTest, ClearingAndRefillingRepaintsTheListOnce)
{
    make_list();
    fill(200);
    int before = 0;
    drive({ [&] {
               // The count is taken after the first paint. Clearing and refilling then happen
               // within one step, with no idle point in between, so the list has a single chance
               // to repaint.
               before = listview_paint_count(list).paints;
               send(LVM_DELETEALLITEMS);
               fill(200);
           },
            [&] { EXPECT_EQ(listview_paint_count(list).paints, before + 1); } });
}

TEST_F(ListViewTest, TwentyThousandSortedInsertsStayQuick)
{
    make_list();
    uint64_t comparisons_before = row_text_comparisons();
    auto start = std::chrono::steady_clock::now();
    uint32_t seed = 12345;
    for (int row = 0; row < 20000; ++row) {
        seed = seed * 1664525u + 1013904223u;
        std::u16string text = u"Window ";
        // Spells the number in letters, lowest base 26 digit first, so the rows arrive in no
        // particular order.
        for (uint32_t value = seed >> 8; value; value /= 26)
            text += static_cast<char16_t>(u'a' + value % 26);
        insert(text, row);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    // Halving 20000 rows down to one place takes at most 15 comparisons, so 16 for each insert
    // leaves a little room. This count doesn't depend on the machine's speed, as the time limit
    // above does.
    EXPECT_LE(row_text_comparisons() - comparisons_before, 20000u * 16u) << "each insert is a binary search";
    ASSERT_EQ(send(LVM_GETITEMCOUNT), 20000);
    RowCollation order = RowCollation::for_user_locale();
    // Compares about 200 neighbouring pairs spread over the list instead of all of them. Rows may
    // tie, so 0 is allowed.
    for (int row = 1; row < 20000; row += 97)
        EXPECT_LE(order.compare(text_of(row - 1), text_of(row)), 0) << "row " << row;
    drive({ [&] { EXPECT_EQ(listview_paint_count(list).paints, 1); } });
}

TEST_F(ListViewTest, DoubleTapNotifiesTheParentWithTheControlId)
{
    make_list();
    fill(3);
    // The taps also announce selection changes to the parent, which are left out here so that the
    // double clicks can be compared alone.
    auto double_clicks = [] {
        std::vector<Notification> clicks;
        for (const Notification& seen : notifications) {
            if (seen.code == NM_DBLCLK)
                clicks.push_back(seen);
        }
        return clicks;
    };
    drive({ [&] {
               POINT point = row_point(2);
               double_tap(point.x, point.y);
           },
            [&] {
                // The control id appears twice, as wParam and in the header, and the states stay 0
                // because a double click doesn't record them.
                EXPECT_EQ(double_clicks(), (std::vector<Notification> { { NM_DBLCLK, kListId, kListId, 2 } }));
                EXPECT_EQ(mark(), 2);
                EXPECT_EQ(selected_rows(), std::vector<int> { 2 });
                notifications.clear();
                // Below the three rows a double click is still announced, with -1 for the row, so
                // a parent has to check the item before using it.
                POINT empty = row_point(6);
                double_tap(empty.x, empty.y);
            },
            [&] { EXPECT_EQ(double_clicks(), (std::vector<Notification> { { NM_DBLCLK, kListId, kListId, -1 } })); } });
}

// A tap on the header and one on a row in quick succession are two single
// taps: the header is a control of its own on the system.
TEST_F(ListViewTest, DoubleTapInvolvingTheHeaderIsNoDoubleTapOnARow)
{
    make_list();
    fill(3);
    POINT header { 40, kHeaderHeight / 2 };
    ClientToScreen(list, &header);
    auto double_clicks = [] {
        return std::count_if(notifications.begin(), notifications.end(), [](const Notification& seen) { return seen.code == NM_DBLCLK; });
    };
    drive({ [&] { double_tap(header.x, header.y); },
            [&] {
                EXPECT_EQ(double_clicks(), 0) << "a double tap on the header";
                EXPECT_EQ(mark(), -1);
                tap(header.x, header.y);
                // The two taps are brought close together in time, within what usually counts as a
                // double click, so that it is the header in between and not the delay that keeps
                // them apart.
                headless().advance_clock(100);
                POINT row = row_point(1);
                DisplayEvent down;
                down.kind = DisplayEvent::Kind::PointerDown;
                down.x = row.x;
                down.y = row.y;
                headless().push(down);
                DisplayEvent up = down;
                up.kind = DisplayEvent::Kind::PointerUp;
                headless().push(up);
            },
            [&] {
                EXPECT_EQ(double_clicks(), 0) << "a tap on the header, then at once one on a row";
                EXPECT_EQ(mark(), 1) << "the second tap still selects its row";
            } });
}

// The rows are inserted unsorted, in this order.
const std::vector<std::u16string> kSearchRows { u"alpha", u"Beta", u"bravo", u"charlie", u"Bob", u"delta" };

// One typing case against kSearchRows. focused_before sets selection, focus and mark together,
// which is why a search that finds nothing can expect all three to be still on that row.
struct TypingCase {
    const char* what;
    std::vector<std::u16string> bursts; // each typed quickly, with a pause before the next
    int focused_before;                 // -1 for none
    int selected;                       // the row selected afterwards, -1 for none
};

TEST_F(ListViewTest, TypedCharactersSelectTheNextRowBeginningWithThem)
{
    // The letters b begin rows 1, 2 and 4. Typing "bbbb" therefore goes 1, 2, 4 and round to 1
    // again. "bd" typed without a pause stops at 1, found for the b, because no row begins with
    // "bd"; with a pause between them the d starts anew and finds "delta" at 5.
    const TypingCase cases[] = {
        { "one letter finds the first row it begins", { u"b" }, -1, 1 },
        { "without regard to case", { u"C" }, -1, 3 },
        { "more letters narrow the search", { u"br" }, -1, 2 },
        { "the same letter again steps to the next row it begins", { u"bb" }, -1, 2 },
        { "and goes round past the last", { u"bbbb" }, -1, 1 },
        { "a new search starts after the focused row", { u"b" }, 2, 4 },
        { "a longer search may stay on the focused row", { u"bo" }, 4, 4 },
        { "after a pause a new search begins", { u"b", u"d" }, -1, 5 },
        { "without a pause the letters go together and find nothing", { u"bd" }, -1, 1 },
        { "a letter no row begins with leaves the selection", { u"z" }, 3, 3 },
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        make_list(LVS_REPORT);
        // Gives each row its own index, since the default of 0 would turn the order round in this
        // unsorted list.
        for (size_t row = 0; row < kSearchRows.size(); ++row)
            insert(kSearchRows[row], static_cast<LPARAM>(row), static_cast<int>(row));
        if (c.focused_before >= 0)
            set_state(c.focused_before, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetFocus(list);
        std::vector<Step> steps;
        for (const std::u16string& burst : c.bursts) {
            steps.push_back([burst] {
                // The clock moves before each burst and stands still within it, so letters of one
                // burst join into one search while the next burst begins another.
                headless().advance_clock(1500);
                // The key is named by the capital letter, while the character passed along keeps
                // the case that was typed.
                for (char16_t character : burst)
                    press_key(std::toupper(character), Modifier::None, character);
            });
        }
        drive(std::move(steps));
        EXPECT_EQ(mark(), c.selected);
        EXPECT_EQ(selected_rows(), c.selected < 0 ? std::vector<int> {} : std::vector<int> { c.selected });
        // Typing moves the focus along with the selection and the mark, so all three are compared
        // with the same row.
        EXPECT_EQ(focused(), c.selected);
    }
}

TEST_F(ListViewTest, SelectionChangesAreAnnouncedToTheParent)
{
    make_list();
    fill(3);
    constexpr UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    drive({ [&] { tap_row(0); },
            [&] {
                const std::vector<Notification> first = {
                    { LVN_ITEMCHANGING, kListId, kListId, 0, 0, both },
                    { LVN_ITEMCHANGED, kListId, kListId, 0, 0, both },
                };
                EXPECT_EQ(notifications, first);
                notifications.clear();
                tap_row(2);
            },
            [&] {
                // The old row loses selected first and focused in a second change, and then the
                // new row gains both at once. Each change is asked about with LVN_ITEMCHANGING
                // before LVN_ITEMCHANGED reports it, so moving the selection takes six
                // notifications.
                const std::vector<Notification> second = {
                    { LVN_ITEMCHANGING, kListId, kListId, 0, both, LVIS_FOCUSED },
                    { LVN_ITEMCHANGED, kListId, kListId, 0, both, LVIS_FOCUSED },
                    { LVN_ITEMCHANGING, kListId, kListId, 0, LVIS_FOCUSED, 0 },
                    { LVN_ITEMCHANGED, kListId, kListId, 0, LVIS_FOCUSED, 0 },
                    { LVN_ITEMCHANGING, kListId, kListId, 2, 0, both },
                    { LVN_ITEMCHANGED, kListId, kListId, 2, 0, both },
                };
                EXPECT_EQ(notifications, second);
                // From here the parent answers TRUE to LVN_ITEMCHANGING, so the tap on row 1 can
                // neither take the selection from row 2 nor select its own row.
                refuse_changes = true;
                tap_row(1);
            },
            [&] { EXPECT_EQ(selected_rows(), std::vector<int> { 2 }) << "a parent that refuses keeps the selection"; } });
}

TEST_F(ListViewTest, ItemTextIsCutToTheCallersBuffer)
{
    make_list();
    std::u16string long_text(300, u'x');
    insert(long_text, 7);
    WCHAR buffer[256];
    LVITEMW item {};
    item.pszText = buffer;
    item.cchTextMax = 256;
    // The size given includes the terminating zero, so 256 leaves 255 characters, and the answer
    // is the number copied, not the 300 of the row.
    EXPECT_EQ(send(LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 255);
    EXPECT_EQ(std::u16string(buffer), std::u16string(255, u'x'));
    // A size of 1 has room for the terminator alone: nothing is copied, and the text left from the
    // call before is replaced by an empty one.
    item.cchTextMax = 1;
    EXPECT_EQ(send(LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(buffer[0], 0);

    WCHAR short_buffer[4];
    item = LVITEMW {};
    // One call asks for text, tag and state together. stateMask limits the state answered to the
    // selected bit, which is 0 for this row.
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    item.pszText = short_buffer;
    item.cchTextMax = 4;
    item.stateMask = LVIS_SELECTED;
    EXPECT_TRUE(send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(short_buffer), u"xxx");
    EXPECT_EQ(item.lParam, 7);
    EXPECT_EQ(item.state, 0u);
    // The list has just row 0, so row 1 is the first that doesn't exist.
    item.iItem = 1;
    EXPECT_FALSE(send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) << "no such row";
}

TEST_F(ListViewTest, ColumnsAnswerAsTheSystemDoes)
{
    make_list();
    // The new column takes index 0 and pushes "Application" to index 1, which the calls below work
    // on.
    EXPECT_EQ(add_column(u"Second", 80), 0) << "inserted at index 0";
    EXPECT_EQ(send(LVM_INSERTCOLUMNW, 9, 0), -1) << "no column record";
    LVCOLUMNW column {};
    // The mask names the text alone, so the width must stay as it was; reading it back as 150 at
    // the end shows that it does.
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<LPWSTR>(u"Process");
    column.cchTextMax = 7;
    EXPECT_TRUE(send(LVM_SETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
    // With two columns, 0 and 1, index 2 is the first out of range.
    EXPECT_FALSE(send(LVM_SETCOLUMNW, 2, reinterpret_cast<LPARAM>(&column)));
    WCHAR text[32] = {};
    LVCOLUMNW read {};
    read.mask = LVCF_TEXT | LVCF_WIDTH;
    read.pszText = text;
    read.cchTextMax = 32;
    EXPECT_TRUE(send(LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(std::u16string(text), u"Process");
    EXPECT_EQ(read.cx, 150);
}

TEST_F(ListViewTest, ListWithoutHeaderStartsRowsAtTheTop)
{
    make_list(LVS_REPORT | LVS_NOCOLUMNHEADER);
    fill(3);
    drive({ [&] {
               // With no header the first row's middle is at y = 9, a point that would be on the
               // header in an ordinary list.
               POINT point = row_point(0, 0);
               tap(point.x, point.y);
           },
            [&] { EXPECT_EQ(selected_rows(), std::vector<int> { 0 }); } });
}

TEST_F(ListViewTest, DisabledListIgnoresTapsAndKeys)
{
    make_list();
    fill(3);
    // Selected by message before the list is disabled, so that there is a selection for the tap or
    // the key to disturb if either got through.
    set_state(1, LVIS_SELECTED, LVIS_SELECTED);
    EnableWindow(list, FALSE);
    drive({ [&] {
               tap_row(0);
               press_key(VK_DOWN);
           },
            [&] {
                EXPECT_EQ(selected_rows(), std::vector<int> { 1 });
                // Selecting a row without focusing it sets no mark, and the ignored tap adds none.
                EXPECT_EQ(mark(), -1);
                EXPECT_NE(row_fill(1), kHighlight) << "drawn grey";
            } });
}

TEST_F(ListViewTest, MessagesToNoListAnswerZero)
{
    LVCOLUMNW column {};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<LPWSTR>(u"Application");
    EXPECT_EQ(SendMessageW(nullptr, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
    // The answer 0 is easy to mistake for a mark on the first row; a real list without a mark
    // answers -1. A caller has to know that the window exists before trusting the number.
    EXPECT_EQ(SendMessageW(nullptr, LVM_GETSELECTIONMARK, 0, 0), 0);
    // 1400 is ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(GetLastError(), 1400u);
    make_list();
    // Keeps the handle to send to after the window is gone, while the fixture's own pointer is
    // cleared so that nothing else uses it.
    HWND gone = list;
    DestroyWindow(list);
    list = nullptr;
    EXPECT_EQ(SendMessageW(gone, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
    EXPECT_EQ(SendMessageW(gone, LVM_GETSELECTIONMARK, 0, 0), 0);
}

} // namespace
