// The platform's start-up code: answers its own options, picks the display,
// calls the program's AppMain and ends the process with its result.
#include "accessibility/accessibility.h"
#include "base/text.h"
#include "controls/system_classes.h"
#include "dialogs/modal.h"
#include "display/display.h"
#include "display/headless/headless_display.h"
#include "gdi/text_drawing.h"
#include "startup/command_line.h"
#include "testing/automation.h"
#include "window/window.h"
#ifdef VELTRANE_WITH_X11
#include "display/x11/x11_display.h"
#endif
#ifdef VELTRANE_WITH_WAYLAND
#include "display/compositor/window_source.h"
#endif

#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int WINAPI AppMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

using namespace veltrane::platform;

namespace {

// Without a desktop: the program runs on the headless display until it
// waits for input, leaves a picture of its screen in the file named by
// VELTRANE_SCREENSHOT, and is closed as Exit would close it. A message box
// that is up when it waits is answered first, so the picture shows the
// program itself.
void use_headless_display(const char* screenshot)
{
    auto headless = std::make_unique<HeadlessDisplay>();
    HeadlessDisplay* shown = headless.get();
    std::string path = screenshot ? screenshot : "";
    bool closing = false;
    shown->set_starved_handler([shown, path, closing]() mutable {
        if (closing)
            return false;
        std::vector<HWND> boxes = running_modal_dialogs();
        if (!boxes.empty()) {
            PostMessageW(boxes.back(), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            return true;
        }
        closing = true;
        present_damage();
        if (!path.empty()) {
            if (cairo_surface_write_to_png(shown->surface(), path.c_str()) == CAIRO_STATUS_SUCCESS)
                std::fprintf(stderr, "veltrane: wrote the screen to %s\n", path.c_str());
            else
                std::fprintf(stderr, "veltrane: could not write %s\n", path.c_str());
        }
        HWND main = screen_owner();
        if (main)
            PostMessageW(main, WM_CLOSE, 0, 0);
        return main != nullptr;
    });
    install_display(std::move(headless));
}

bool use_x11_display()
{
#ifdef VELTRANE_WITH_X11
    Result<std::unique_ptr<Display>, std::string> x11 = open_x11_display();
    if (x11) {
#ifdef VELTRANE_WITH_WAYLAND
        choose_window_source(*x11, x11_window_of);
#endif
        install_display(std::move(*x11));
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    if (wayland && *wayland && (!x || !*x)) {
        // A virtual X server would show nothing of this desktop.
        std::fputs("veltrane: needs an X11 display (XWayland), and this Wayland session has none (DISPLAY is not set).\n"
                   "It lists the windows of X11 programs; native Wayland windows cannot be listed.\n"
                   "Turn on XWayland in the desktop's settings, or start veltrane from an X11 session.\n",
                   stderr);
        return false;
    }
    std::fprintf(stderr,
                 "veltrane: needs an X display, and none could be opened (%s).\n"
                 "Start it from a desktop session, or give it a virtual one:\n"
                 "  xvfb-run -a veltrane\n",
                 x11.error().c_str());
#else
    std::fputs("veltrane: built without a display for people; set VELTRANE_DISPLAY=headless\n", stderr);
#endif
    return false;
}

// Help or version that could not be written (a closed pipe, a full disk)
// is a failure, not a success with nothing shown.
int written_out()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::perror("veltrane: standard output");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    CommandLineChoice choice = read_command_line(argc, argv);
    switch (choice.action) {
    case CommandLineAction::ShowHelp:
        print_usage(stdout);
        return written_out();
    case CommandLineAction::ShowVersion:
        print_version(stdout);
        return written_out();
    case CommandLineAction::RefuseOption:
        std::fprintf(stderr, "veltrane: unknown option %s\n\n", choice.refused);
        print_usage(stderr);
        return 2;
    case CommandLineAction::Run:
        break;
    }

    // A refresh on a machine of many processes allocates and frees blocks of
    // megabytes. Past a first such free, glibc would raise its threshold
    // for mapping blocks of their own and keep the later ones in the heap,
    // where the memory stays with the program after they are freed; a fixed
    // threshold gives each back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    begin_font_setup();
    const char* wanted = std::getenv("VELTRANE_DISPLAY");
    if (wanted && std::string(wanted) == "headless")
        use_headless_display(std::getenv("VELTRANE_SCREENSHOT"));
    else if (!use_x11_display())
        return 1;
    else
        start_accessibility();
    register_system_classes();
    start_automation_from_environment();

    std::u16string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += u' ';
        command_line += from_utf8(argv[i]);
    }
    int status = AppMain(GetModuleHandleW(nullptr), nullptr, command_line.data(), SW_SHOW);
    // An end forced by the display's loss is a failure, whatever the program returned.
    return display_was_lost() ? 1 : status;
}
