// Dialogs built from templates, and the dialog window class.
#pragma once

namespace veltrane::platform {

void register_dialog_class();

} // namespace veltrane::platform
