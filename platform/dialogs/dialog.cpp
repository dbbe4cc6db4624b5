// Dialogs built from templates, and the dialog window class. (not written yet)
#include "dialogs/dialog.h"

namespace veltrane::platform {

void register_dialog_class() {}

} // namespace veltrane::platform
