// The list control ("SysListView32").
#pragma once

namespace veltrane::platform {

void register_listview_class();

} // namespace veltrane::platform
