// Times the list control alone on the headless display: a refresh's fill of
// a sorted list (every row deleted, then each inserted at its sorted place),
// then what the user does with a long list: a repaint, a tap on a row, a
// typed search that has to go through all the rows, a double tap that fits
// the column to its rows, and the deletion of rows one by one. Prints medians.
//
//   listview_bench [--rows N] [--rounds R]
//
// The rows are as a processes view has them: most share a few names (many
// shells, workers and helpers), the rest have names of their own.
#include "controls/system_classes.h"
#include "display/display.h"
#include "display/headless/headless_display.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

struct Options {
    int rows = 20000;
    int rounds = 9;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            options.rows = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            options.rounds = std::atoi(argv[i + 1]);
    }
    return options;
}

// Three quarters of the rows share eight names; the others are each their own.
std::vector<std::u16string> row_texts(int count)
{
    const char16_t* shared[] = { u"bash", u"python3", u"kworker", u"chrome", u"sh", u"systemd", u"node", u"sleep" };
    std::vector<std::u16string> texts;
    uint32_t seed = 2463534242u;
    for (int row = 0; row < count; ++row) {
        seed = seed * 1664525u + 1013904223u;
        if (seed % 4 != 0) {
            texts.emplace_back(shared[(seed >> 8) % 8]);
            continue;
        }
        std::u16string text = u"app-";
        for (uint32_t value = seed >> 4; value; value /= 26)
            text += static_cast<char16_t>(u'a' + value % 26);
        texts.push_back(std::move(text));
    }
    return texts;
}

void insert_row(HWND list, const std::u16string& text, int tag)
{
    LVITEMW item {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    item.lParam = tag;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void fill(HWND list, const std::vector<std::u16string>& texts)
{
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t row = 0; row < texts.size(); ++row)
        insert_row(list, texts[row], static_cast<int>(row));
}

double milliseconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

struct Case {
    const char* name;
    std::function<void()> before; // untimed
    std::function<void()> run;
    std::vector<double> samples;
};

} // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);
    platform::install_display(std::make_unique<platform::HeadlessDisplay>());
    platform::register_system_classes();
    WNDCLASSW window_class {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"BenchParent";
    RegisterClassW(&window_class);
    HWND parent = CreateWindowExW(0, u"BenchParent", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 360, 540, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SORTASCENDING, 0, 0, 360,
                                515, parent, nullptr, nullptr, nullptr);
    LVCOLUMNW column {};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 150;
    column.pszText = const_cast<LPWSTR>(u"Process");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

    std::vector<std::u16string> texts = row_texts(options.rows);
    auto filled = [&] { fill(list, texts); };
    auto repaint = [&] {
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
    };
    std::vector<Case> cases {
        { "fill (delete all + inserts)", [] {}, filled, {} },
        { "delete all", filled, [&] { SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); }, {} },
        { "repaint of a screenful", filled, repaint, {} },
        { "tap on a row",
          filled,
          [&] {
              SendMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(40, 30));
              SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(40, 30));
          },
          {} },
        { "typed search past every row", filled, [&] { SendMessageW(list, WM_CHAR, u'#', 0); }, {} },
        { "fitting the column to its rows",
          filled,
          [&] { SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE); },
          {} },
        { "deleting 1000 rows one by one",
          filled,
          [&] {
              int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
              for (int row = 0; row < 1000 && count > 0; ++row, --count)
                  SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(count / 2), 0);
          },
          {} },
    };
    for (int round = 0; round < options.rounds; ++round) {
        for (Case& test : cases) {
            test.before();
            test.samples.push_back(milliseconds(test.run));
        }
    }
    std::printf("list control, %d sorted rows (medians of %d rounds):\n", options.rows, options.rounds);
    for (const Case& test : cases)
        std::printf("  %-32s %9.3f ms\n", test.name, median(test.samples));
    DestroyWindow(parent);
    return 0;
}
