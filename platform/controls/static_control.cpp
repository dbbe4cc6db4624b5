// The static control ("STATIC"): text and icons. (not written yet)
#include "controls/static_control.h"

namespace veltrane::platform {

void register_static_class() {}

} // namespace veltrane::platform
