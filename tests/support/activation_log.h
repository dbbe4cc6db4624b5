// A top-level window that records the activation, focus and enablement
// messages it gets, with a way to compare the record against a table.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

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

inline std::vector<Logged>& activation_log()
{
    static std::vector<Logged> log;
    return log;
}

inline void log_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    activation_log().push_back(Logged { window, message, wParam, lParam });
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

// Taps that reach the logging window are recorded too, so a test can see
// that none did.
inline LRESULT CALLBACK logging_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (is_activation_message(message) || message == WM_LBUTTONDOWN) {
        // Focus messages carry the other window, which the tables do not name.
        bool focus = message == WM_KILLFOCUS || message == WM_SETFOCUS;
        log_message(window, message, focus ? 0 : wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A visible, active, focused full-screen window that logs.
inline HWND create_logging_window()
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = logging_window_proc;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = u"LoggingOwner";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"LoggingOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    activation_log().clear();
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
