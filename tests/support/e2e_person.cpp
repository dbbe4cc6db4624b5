// Input as a person gives it, on either display, aimed by what the program
// says about its own windows.
#include "support/e2e_person.h"

#include "resource.h"

#include <cctype>
#include <cstdlib>

namespace veltrane::tests {

namespace {

// Turns a test's gestures into input, as a command on the automation channel for the headless
// display and as an xdotool run otherwise. Targets are worked out from the program's own answers
// about its windows and rows, so points stay in the program's pixels until they are scaled for X.
// The larger gestures look up a fresh target and end in a plain tap. The X window id is found once
// and then kept for later input.
constexpr int kViewItems = 3;

const Json* find_window(const Json& windows, const std::string& class_name)
{
    // Depth first: a hidden window is not a match itself, but its children are still searched. The
    // result points into the answer passed in, so the caller must keep that answer alive.
    for (const Json& window : windows.items()) {
        if (window["class"].string() == class_name && window["visible"].boolean())
            return &window;
        if (const Json* found = find_window(window["children"], class_name))
            return found;
    }
    return nullptr;
}

} // namespace

Point centre_of(const Json& rect)
{
    // Missing edges read as 0, and the division drops the half: left 10 and right 21 give 15.
    return Point { static_cast<int>((rect["left"].integer() + rect["right"].integer()) / 2),
                   static_cast<int>((rect["top"].integer() + rect["bottom"].integer()) / 2) };
}

Point row_point(const Json& list, int row)
{
    // An index outside the rows reads as null, which has no "rect", so the point is then computed
    // from the layout below.
    const Json& item = list["rows"][static_cast<size_t>(row)];
    if (item.has("rect"))
        return centre_of(item["rect"]);
    // The list's own layout: a header row of 20 pixels, rows of 18, inside a
    // one-pixel border.
    int shown = row - static_cast<int>(list["top_index"].integer());
    // The 9 is half a row. With the list's top at 100, top_index 2 and row 5, shown is 3 and y is
    // 100 + 1 + 20 + 54 + 9 = 184.
    return Point { static_cast<int>(list["rect"]["left"].integer() + 20),
                   static_cast<int>(list["rect"]["top"].integer() + 1 + 20 + shown * 18 + 9) };
}

int row_index(const Json& list, const std::string& text)
{
    const std::vector<Json>& rows = list["rows"].items();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Exact text only; of rows with equal text the first one wins.
        if (rows[i]["text"].string() == text)
            return static_cast<int>(i);
    }
    return -1;
}

std::string Person::screen_window()
{
    if (window_.empty()) {
        eventually([&] {
            // The class is tried first and the title only when that finds nothing. If neither
            // does, window_ stays empty and the next call searches again.
            CommandResult found = session_.x_tool({ "xdotool", "search", "--class", "^VLT$" });
            if (found.status != 0 || found.output.empty())
                found = session_.x_tool({ "xdotool", "search", "--name", "^Veltrane$" });
            // xdotool prints decimal ids, one to a line; strtoll stops at the first line's end, so
            // the first match is taken.
            if (found.status == 0 && !found.output.empty())
                window_ = hex_id(std::strtoll(found.output.c_str(), nullptr, 10));
            return !window_.empty();
        });
    }
    return window_;
}

// The middle of the X pixels a point of the program's screen covers.
std::string Person::pixel(int point) const { return std::to_string(point * scale_ + scale_ / 2); }

bool Person::x_input(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "xdotool" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return session_.x_tool(argv).status == 0;
}

bool Person::tap(Point point)
{
    if (screen_ == Session::Screen::Headless)
        return program_.automation().ask("tap " + std::to_string(point.x) + " " + std::to_string(point.y))["ok"].boolean();
    // Move and click go in one xdotool run. At scale 2, x 10 becomes 10 * 2 + 1 = 21.
    return x_input({ "mousemove", "--window", screen_window(), pixel(point.x), pixel(point.y), "click", "1" });
}

bool Person::double_tap(Point point)
{
    if (screen_ == Session::Screen::Headless)
        return program_.automation().ask("doubletap " + std::to_string(point.x) + " " + std::to_string(point.y))["ok"].boolean();
    return x_input({ "mousemove", "--window", screen_window(), pixel(point.x), pixel(point.y), "click", "--repeat", "2",
                     "--delay", "60", "1" });
}

bool Person::drag(Point from, Point to)
{
    std::string window = screen_window();
    // The pointer passes a point between press and release: from (10, 10) to (50, 30) it goes
    // through (30, 30).
    return x_input({ "mousemove", "--window", window, pixel(from.x), pixel(from.y), "mousedown", "1" }) &&
           x_input({ "mousemove", "--window", window, pixel((from.x + to.x) / 2), pixel(to.y) }) &&
           x_input({ "mousemove", "--window", window, pixel(to.x), pixel(to.y), "mouseup", "1" });
}

bool Person::press_control(char letter)
{
    // A letter's virtual key is its upper-case character code, so 'c' is sent as "key 67 2";
    // type() sends the same code with 0 at the end.
    if (screen_ == Session::Screen::Headless)
        return program_.automation().ask("key " + std::to_string(std::toupper(letter)) + " 2")["ok"].boolean();
    std::string window = screen_window();
    // Keys go where the desktop's focus is; give it to the screen first. A
    // window manager ignores activation of a window it has not taken on
    // yet, so it is asked again until the window is active.
    if (session_.has_window_manager())
        eventually([&] {
            x_input({ "windowactivate", window });
            // Both ids come from hex_id(), so comparing them as text works.
            return eventually([&] { return session_.active_window() == window; }, 500ms);
        });
    else
        x_input({ "windowfocus", "--sync", window });
    return x_input({ "key", "--clearmodifiers", std::string("ctrl+") + letter });
}

bool Person::type(char letter)
{
    if (screen_ == Session::Screen::Headless)
        return program_.automation().ask("key " + std::to_string(std::toupper(letter)) + " 0")["ok"].boolean();
    return x_input({ "key", "--clearmodifiers", std::string(1, letter) });
}

bool Person::tap_button(int command)
{
    // Held in a local because bar points into it.
    Json windows = program_.windows();
    const Json* bar = find_window(windows, "menu_worker");
    if (!bar)
        return false;
    for (const Json& button : (*bar)["buttons"].items()) {
        if (button["command"].integer() == command)
            return tap(centre_of(button["rect"]));
    }
    return false;
}

bool Person::choose_view_item(int item)
{
    if (!tap_button(IDM_VIEW_MENU))
        return false;
    Json popup;
    // The popup may take a moment to appear. It is copied out because each try's answer is gone
    // when the try ends.
    if (!eventually([&] {
            Json windows = program_.windows();
            const Json* found = find_window(windows, "menu_popup");
            if (found)
                popup = *found;
            return found != nullptr;
        }))
        return false;
    const Json& rect = popup["rect"];
    long long top = rect["top"].integer();
    // With top 100 and height 60, item 1 is aimed at 100 + 60 * 3 / 6 = 130.
    long long height = rect["bottom"].integer() - top;
    // The items share the popup's height evenly; aim at the middle of one.
    int y = static_cast<int>(top + height * (2 * item + 1) / (2 * kViewItems));
    return tap(Point { centre_of(rect).x, y });
}

bool Person::select_row(const std::string& text)
{
    Json list = program_.list();
    int row = row_index(list, text);
    if (row < 0 || !tap(row_point(list, row)))
        return false;
    // A tap that was delivered is not enough: the marked row must carry the text in a fresh
    // answer. Text is compared rather than the index, so rows may move in between.
    return eventually([&] {
        Json now = program_.list();
        int mark = static_cast<int>(now["selection_mark"].integer());
        return mark >= 0 && now["rows"][static_cast<size_t>(mark)]["text"].string() == text;
    });
}

} // namespace veltrane::tests
