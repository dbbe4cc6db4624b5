// The shell's menu bar and its popup menus. (not written yet)
#include "controls/menubar.h"

namespace veltrane::platform {

void register_menubar_classes() {}

} // namespace veltrane::platform
