// The shell's menu bar and its popup menus.
#pragma once

namespace veltrane::platform {

void register_menubar_classes();

} // namespace veltrane::platform
