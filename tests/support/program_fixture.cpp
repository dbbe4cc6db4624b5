// Running the program on the headless display under a test's script.
#include "support/program_fixture.h"

#include "base/text.h"
#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"

#include <commctrl.h>

#include <algorithm>

namespace veltrane::tests {

using namespace platform::testing;

namespace {

// The first table the program uses, remembered before any test grows it.
ProcessSlot* const g_firstProcessTable = g_processTable;

} // namespace

// Puts the program's globals back to a fresh start, so that AppMain can run again in the same test
// process. Handles are only forgotten here, not destroyed; SetUp and TearDown call
// reset_platform() first.
void reset_program_globals()
{
    g_hInstance = nullptr;
    g_hMainWindow = nullptr;
    g_hMenuBar = nullptr;
    memset(&g_settingChangeInfo, 0, sizeof(g_settingChangeInfo));
    g_hTaskList = nullptr;
    g_viewMode = VIEW_NONE;
    // A table other than the first one was allocated as the program grew it, and is freed here.
    // The first is kept for the next test.
    if (g_processTable != g_firstProcessTable)
        LocalFree(g_processTable);
    g_processTable = g_firstProcessTable;
    // Pointer, contents and capacity go back together: a capacity left at the grown size would let
    // the program write past the end of the first table.
    memset(g_processTable, 0, PROCESS_TABLE_INITIAL_SLOTS * sizeof(ProcessSlot));
    g_processCapacity = PROCESS_TABLE_INITIAL_SLOTS;
    g_processCount = 0;
    g_reportingWalkFailure = FALSE;
}

std::u16string u16(const char* text) { return platform::from_utf8(text); }

void ProgramTest::SetUp()
{
    reset_platform();
    reset_program_globals();
}

void ProgramTest::TearDown()
{
    reset_platform();
    reset_program_globals();
}

// The steps are only queued here; they run while AppMain waits for input in its message loop, and
// its exit code is the result.
int ProgramTest::run_program(std::vector<Step> steps)
{
    run_steps(std::move(steps));
    // When the script is done, Exit closes the program; if even that leaves
    // it waiting, the loop is left so the test cannot hang.
    bool closing = false;
    // The lambda keeps its own copy of closing, which has to survive from one call to the next:
    // the first call without a box posts Exit, and a later one that still finds no box reports the
    // failure and quits the loop.
    at_script_end([closing]() mutable {
        // A box that comes up while the program closes (a refresh on the last
        // deactivation, say) is answered as a user would.
        if (open_box()) {
            press_ok();
            return true;
        }
        if (!closing && IsWindow(g_hMainWindow)) {
            closing = true;
            // Posted, not sent, so that the program handles it from its own loop after this
            // handler has returned.
            PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
            return true;
        }
        ADD_FAILURE() << "the program still waits for input after the script and Exit";
        PostQuitMessage(-1);
        return true;
    });
    return AppMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW);
}

POINT ProgramTest::row_point(int row)
{
    // A row scrolled out of view would have a rectangle outside the list, and the tap would miss
    // it.
    SendMessageW(g_hTaskList, LVM_ENSUREVISIBLE, row, FALSE);
    RECT item {};
    // The message reads the wanted part of the row from left, then overwrites the whole rectangle
    // with the answer.
    item.left = LVIR_BOUNDS;
    SendMessageW(g_hTaskList, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item));
    // A little in from the left edge and halfway down: a row from 40 to 60 gives y = 50.
    POINT point { item.left + 20, (item.top + item.bottom) / 2 };
    ClientToScreen(g_hTaskList, &point);
    return point;
}

// Reads the first column from the control itself. A text is cut at 255 characters, so row_of()
// cannot match a longer one.
std::vector<std::u16string> ProgramTest::row_texts()
{
    std::vector<std::u16string> texts;
    int count = static_cast<int>(SendMessageW(g_hTaskList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        WCHAR text[256] = {};
        LVITEMW item {};
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(g_hTaskList, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        texts.emplace_back(text);
    }
    return texts;
}

// Needs the whole text to match; of several equal rows the first is returned, and -1 when there is
// none.
int ProgramTest::row_of(const std::u16string& text)
{
    std::vector<std::u16string> rows = row_texts();
    auto found = std::find(rows.begin(), rows.end(), text);
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

void ProgramTest::tap_row(const std::u16string& text, platform::Modifier modifiers)
{
    int row = row_of(text);
    // A failed assertion leaves only this helper: no tap is made, but the calling test goes on.
    ASSERT_GE(row, 0) << "no row " << platform::to_utf8(text);
    POINT point = row_point(row);
    tap(point.x, point.y, modifiers);
}

void ProgramTest::double_tap_row(const std::u16string& text)
{
    int row = row_of(text);
    ASSERT_GE(row, 0) << "no row " << platform::to_utf8(text);
    POINT point = row_point(row);
    double_tap(point.x, point.y);
}

std::u16string ProgramTest::header_text()
{
    WCHAR text[64] = {};
    LVCOLUMNW column {};
    // The mask asks for the text alone; without it the buffer would stay empty.
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 64;
    SendMessageW(g_hTaskList, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    return text;
}

bool ProgramTest::switch_to_enabled() { return SendMessageW(g_hMenuBar, TB_ISBUTTONENABLED, IDM_SWITCH_TO, 0) != 0; }

} // namespace veltrane::tests
