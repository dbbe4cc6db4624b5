// The list control ("SysListView32").
#pragma once

#include <windows.h>

namespace veltrane::platform {

void register_listview_class();

// What a list has painted: tests hold it to painting once per change and
// only the rows that can be seen.
struct ListViewPaintCount {
    int paints = 0;           // WM_PAINTs handled since creation
    int rows_in_last_paint = 0;
};
ListViewPaintCount listview_paint_count(HWND list);

} // namespace veltrane::platform
