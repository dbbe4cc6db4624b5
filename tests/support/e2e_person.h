// A person at the program's screen in an end-to-end test: taps and keys on
// the headless display through the automation channel, or on the X display
// through xdotool, and the places on the screen they aim at.
#pragma once

#include "support/e2e_session.h"

#include <string>

namespace veltrane::tests {

struct Point {
    int x = 0;
    int y = 0;
};

Point centre_of(const Json& rect);
// Where a person taps to pick a row of a list answer.
Point row_point(const Json& list, int row);
int row_index(const Json& list, const std::string& text);

class Person {
public:
    Person(Session& session, Program& program, Session::Screen screen) : session_(session), program_(program), screen_(screen) {}

    // X pixels to a point of the program's screen, on a HiDPI desktop.
    void set_scale(int scale) { scale_ = scale; }
    // The X window of the program's screen, "0x..." (X only).
    std::string screen_window();
    bool tap(Point point);
    bool double_tap(Point point);
    // Presses at from, moves to to and lets go there (X only).
    bool drag(Point from, Point to);
    // A key with Control, as a virtual key for the headless display and as
    // an xdotool name for X.
    bool press_control(char letter);
    // A lower-case letter typed on its own, to whatever has the keyboard.
    bool type(char letter);
    // Taps the menu bar button of a command.
    bool tap_button(int command);
    // Opens the View popup and taps one of its three items (0 Refresh,
    // 1 Applications, 2 Processes).
    bool choose_view_item(int item);
    bool select_row(const std::string& text);

private:
    bool x_input(const std::vector<std::string>& arguments);
    std::string pixel(int point) const;

    Session& session_;
    Program& program_;
    Session::Screen screen_;
    std::string window_;
    int scale_ = 1;
};

} // namespace veltrane::tests
