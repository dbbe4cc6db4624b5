// The static control ("STATIC"): text and icons.
#pragma once

namespace veltrane::platform {

void register_static_class();

} // namespace veltrane::platform
