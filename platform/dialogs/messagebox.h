// Message boxes, dialogs of a text and an OK button, and what they showed,
// for the tests that answer them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace veltrane::platform {

struct ShownMessageBox {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    HWND ok_button = nullptr;
};

// Every box shown since the last forget_message_boxes, oldest first.
const std::vector<ShownMessageBox>& message_boxes_shown();
void forget_message_boxes();

} // namespace veltrane::platform
