// The list control ("SysListView32"). (not written yet)
#include "controls/listview.h"

namespace veltrane::platform {

void register_listview_class() {}

} // namespace veltrane::platform
