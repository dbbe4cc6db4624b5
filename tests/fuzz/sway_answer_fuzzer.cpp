// Fuzzes the readers of sway's IPC answers: the first byte picks the kind
// of answer (a tree, a window event, a command's outcome), the rest is the
// compositor's JSON.
#include "display/compositor/sway_tree.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        veltrane::platform::sway::windows_in_tree(answer);
        break;
    case 1:
        veltrane::platform::sway::window_event(answer);
        break;
    default:
        veltrane::platform::sway::commands_succeeded(answer);
        break;
    }
    return 0;
}
