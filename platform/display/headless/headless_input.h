// Input on the headless display as a person on the device gives it. Taps
// are far enough apart in time not to make double taps, unless double_tap
// is asked for.
#pragma once

#include "display/headless/headless_display.h"

namespace veltrane::platform {

void tap(HeadlessDisplay& screen, int x, int y, Modifier modifiers = Modifier::None);
void double_tap(HeadlessDisplay& screen, int x, int y);
void press_key(HeadlessDisplay& screen, UINT virtual_key, Modifier modifiers = Modifier::None, char32_t character = 0);
// The desktop asking to close the screen, as its close box does.
void request_close(HeadlessDisplay& screen);

} // namespace veltrane::platform
