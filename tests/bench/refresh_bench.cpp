// Times the program's applications refresh on the X display named by
// DISPLAY: the process walk and the window walk with every question the
// program asks of each window. Prints the median and best of several runs.
#include "display/display.h"
#include "display/x11/x11_display.h"
#include "tasklist.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace veltrane::platform;

namespace {

BOOL CALLBACK count_window(HWND, LPARAM counted)
{
    ++*reinterpret_cast<int*>(counted);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    Result<std::unique_ptr<Display>, std::string> x11 = open_x11_display();
    if (!x11) {
        std::fprintf(stderr, "refresh_bench: no X display: %s\n", x11.error().c_str());
        return 1;
    }
    install_display(std::move(*x11));
    int windows = 0;
    EnumWindows(count_window, reinterpret_cast<LPARAM>(&windows));
    auto median_ms = [runs](auto&& work) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            work();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return std::pair { times[times.size() / 2], times.front() };
    };
    auto [median, best] = median_ms([] { RefreshApplicationList(); });
    // The desktop's part of it: the listing the window walk is answered from.
    double listing = median_ms([] { display().list_windows(WindowFields::Walk); }).first;
    std::printf("windows=%d median_ms=%.3f best_ms=%.3f listing_median_ms=%.3f\n", windows, median, best, listing);
    return 0;
}
