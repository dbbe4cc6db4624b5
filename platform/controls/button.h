// The push button control ("BUTTON").
#pragma once

namespace veltrane::platform {

void register_button_class();

} // namespace veltrane::platform
