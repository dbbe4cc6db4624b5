// The messages the activation tables compare, read from the platform's one
// message recorder: the activation, focus and enablement messages and the
// taps a logging window gets, and what a logged dialog's procedure is sent,
// with a way to compare them against a table.
#pragma once

#include "testing/headless_testing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane::tests {

struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Logged&) const = default;
};

struct ActivationRecord {
    std::unique_ptr<platform::testing::MessageLog> log;
    std::vector<HWND> owners;  // the logging windows
    std::vector<HWND> dialogs; // the dialogs whose procedure is logged
};

// Kept to the end of the process: its recorder must not be unhooked after
// the window system's own state has gone.
inline ActivationRecord& activation_record()
{
    static ActivationRecord* record = new ActivationRecord;
    return *record;
}

// Records afresh from now; with forget_windows, for no window yet.
inline void restart_activation_log(bool forget_windows = false)
{
    ActivationRecord& record = activation_record();
    record.log.reset(); // unhooked before the next one hooks in
    record.log = std::make_unique<platform::testing::MessageLog>();
    if (forget_windows) {
        record.owners.clear();
        record.dialogs.clear();
    }
}

// Marks a dialog whose procedure's messages the tables list.
inline void log_dialog(HWND dialog)
{
    std::vector<HWND>& dialogs = activation_record().dialogs;
    if (std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end())
        dialogs.push_back(dialog);
}

inline bool is_activation_message(UINT message)
{
    switch (message) {
    case WM_CANCELMODE:
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
    case WM_ENABLE:
    case WM_NCACTIVATE:
    case WM_ACTIVATE:
        return true;
    default:
        return false;
    }
}

// What was recorded, as the tables write it: the other window of a focus
// change, the focus control and the font are left out, as the tables do
// not name them; a command is its identifier.
inline std::vector<Logged> activation_log()
{
    const ActivationRecord& record = activation_record();
    auto is_one_of = [](const std::vector<HWND>& windows, HWND window) {
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    };
    std::vector<Logged> steps;
    if (!record.log)
        return steps;
    for (const platform::testing::SentMessage& sent : record.log->messages()) {
        UINT message = sent.message;
        if (is_one_of(record.owners, sent.window)) {
            // Taps that reach the logging window are recorded too, so a test
            // can see that none did.
            bool focus = message == WM_KILLFOCUS || message == WM_SETFOCUS;
            if (is_activation_message(message) || message == WM_LBUTTONDOWN)
                steps.push_back(Logged { sent.window, message, focus ? 0 : sent.wParam, sent.lParam });
        } else if (is_one_of(record.dialogs, sent.window)) {
            if (message == WM_SETFONT || message == WM_DESTROY)
                steps.push_back(Logged { sent.window, message, 0, 0 });
            else if (message == WM_INITDIALOG)
                steps.push_back(Logged { sent.window, message, 0, sent.lParam });
            else if (message == WM_COMMAND)
                steps.push_back(Logged { sent.window, message, LOWORD(sent.wParam), 0 });
        }
    }
    return steps;
}

// A visible, active, focused full-screen window whose messages are logged
// from here on.
inline HWND create_logging_window()
{
    WNDCLASSW window_class {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = u"LoggingOwner";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, u"LoggingOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    restart_activation_log();
    activation_record().owners.push_back(window);
    return window;
}

inline std::string message_name(UINT message)
{
    switch (message) {
    case WM_CANCELMODE: return "WM_CANCELMODE";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_ENABLE: return "WM_ENABLE";
    case WM_NCACTIVATE: return "WM_NCACTIVATE";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFONT: return "WM_SETFONT";
    case WM_INITDIALOG: return "WM_INITDIALOG";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    default: return std::to_string(message);
    }
}

inline std::string describe(const std::vector<Logged>& log, const std::vector<std::pair<HWND, std::string>>& names)
{
    auto name_of = [&](HWND window) {
        for (const auto& [handle, name] : names) {
            if (handle == window)
                return name;
        }
        std::ostringstream out;
        out << window;
        return out.str();
    };
    std::ostringstream out;
    for (const Logged& entry : log) {
        out << "  " << name_of(entry.window) << " " << message_name(entry.message) << " wParam " << entry.wParam << " lParam ";
        if (entry.message == WM_ACTIVATE)
            out << name_of(reinterpret_cast<HWND>(entry.lParam));
        else
            out << entry.lParam;
        out << "\n";
    }
    return out.str();
}

} // namespace veltrane::tests
