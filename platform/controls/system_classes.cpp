// Registration of the system's own window classes: controls, the menu bar
// and the dialog class.
#include "controls/system_classes.h"

#include "controls/button.h"
#include "controls/listview.h"
#include "controls/menubar.h"
#include "controls/static_control.h"
#include "dialogs/dialog.h"
#include "window/window_system.h"

namespace veltrane::platform {

void register_system_classes()
{
    register_button_class();
    register_static_class();
    register_listview_class();
    register_menubar_classes();
    register_dialog_class();
    // Registered first after every start, so these are all the system's.
    for (const auto& registered_class : system_state().classes)
        registered_class->system = true;
}

} // namespace veltrane::platform
