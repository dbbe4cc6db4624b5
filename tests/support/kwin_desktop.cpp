// The KWin session of the end-to-end tests and the script that tells which
// window it made active.
#include "support/kwin_desktop.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>

#ifndef VELTRANE_DESKTOP_ENTRY
#define VELTRANE_DESKTOP_ENTRY ""
#endif

namespace veltrane::tests {

namespace fs = std::filesystem;

namespace {

#ifdef VELTRANE_WITH_PLASMA
constexpr bool kWithPlasma = true;
#else
constexpr bool kWithPlasma = false;
#endif

// Must match, trailing space included, the text that kActiveScript prints: active_title() takes
// whatever follows this mark in a log line as the caption.
constexpr std::string_view kActiveMark = "veltrane-active: ";

// KWin's scripts print into its log; this one each window KWin activates.
constexpr const char* kActiveScript = R"(function tell(window) {
    print("veltrane-active: " + (window ? window.caption : ""));
}
workspace.clientActivated.connect(tell);
tell(workspace.activeClient);
)";

} // namespace

KwinDesktop::KwinDesktop() : CompositorDesktop("vlt-kwin-", std::nullopt) {}

// KWin goes first because it is connected to the bus. Either pointer is still null when start()
// was not called or gave up before creating that child.
KwinDesktop::~KwinDesktop()
{
    if (kwin_)
        kwin_->stop();
    if (bus_)
        bus_->stop();
}

void KwinDesktop::install_desktop_entry(const std::string& program)
{
    std::string entry = read_file(VELTRANE_DESKTOP_ENTRY);
    const std::string placeholder = "@VELTRANE_INSTALLED_PROGRAM@";
    // Only the first placeholder is replaced; an entry without one is written out unchanged.
    if (size_t at = entry.find(placeholder); at != std::string::npos)
        entry.replace(at, placeholder.size(), program);
    fs::path applications = home() / ".local/share/applications";
    fs::create_directories(applications);
    std::ofstream(applications / "veltrane.desktop") << entry;
}

// Brings the session up in order: the bus, whose address KWin needs in its environment, then KWin,
// then the start-up command that KWin runs, which reports the display names back through a file.
// find_program's result for kwin_wayland is used unchecked, so kwin_tools_missing() has to have
// returned empty before this is called.
bool KwinDesktop::start(std::string& why_not)
{
    // The start-up command writes to ready.part and renames it to ready, so once ready exists its
    // line is complete and the wait below cannot read half of it.
    fs::path ready = home() / "ready";
    fs::path part = home() / "ready.part";
    fs::path script = home() / "active.js";
    std::ofstream(script) << kActiveScript;
    // A bus of its own, which KWin needs; KWin itself is our child, so that
    // ending it ends it cleanly, and it takes away its X display's lock file
    // and socket, which live outside the test's namespaces.
    ChildProcess::Options bus_options;
    // With --print-address=1 the daemon writes its address to standard output, where read_line()
    // picks it up.
    bus_options.capture_stdout = true;
    bus_options.output_file = home() / "dbus.log";
    bus_ = std::make_unique<ChildProcess>(
        as_user({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1" }), bus_options);
    // The line doubles as the sign that the bus is up. The wait is bounded, so a daemon that
    // prints nothing makes start() fail after 10 s instead of hanging the test.
    std::optional<std::string> bus = bus_->read_line(10s);
    if (!bus || bus->empty()) {
        why_not = "the session bus did not start: " + read_file(home() / "dbus.log");
        return false;
    }
    fs::path started = home() / "started";
    // KWin's scripting interface is reached over the bus, so loading has to happen from inside the
    // running session. The shell expands WAYLAND_DISPLAY and DISPLAY when it runs as KWin's child,
    // which yields the names KWin gave its clients.
    std::ofstream(started) << "#!/bin/sh\n"
                              "dbus-send --session --print-reply --dest=org.kde.KWin /Scripting "
                              "org.kde.kwin.Scripting.loadScript string:"
                           << script.string()
                           << " string:veltrane-active >/dev/null &&\n"
                              "  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting "
                              "org.kde.kwin.Scripting.start >/dev/null\n"
                              "echo \"$WAYLAND_DISPLAY $DISPLAY\" > "
                           << part.string() << " && mv " << part.string() << " " << ready.string() << "\n";
    ::chmod(started.c_str(), 0755);
    ChildProcess::Options options;
    options.output_file = home() / "kwin.log";
    // A copy: the installed program carries a file capability that a
    // container's bounding set may not allow, and exec then fails.
    std::string kwin = runnable(find_program("kwin_wayland")->string());
    // The last argument is the command KWin runs once it is up. The logging rule lets the script's
    // print lines through to kwin.log; without them active_title() would have nothing to find.
    kwin_ = std::make_unique<ChildProcess>(
        as_user({ kwin, "--virtual", "--xwayland", "--width", "1280", "--height", "800", "--socket", "wayland-0",
                  "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", started.string() },
                { { "DBUS_SESSION_BUS_ADDRESS", *bus }, { "QT_LOGGING_RULES", "kwin_scripting.debug=true" } }),
        options);
    // The wait also ends when KWin dies, so that a crash is reported at once and not after 30 s.
    // Looking for the file again then tells the two endings apart.
    if (!eventually([&] { return fs::exists(ready) || !kwin_->alive(); }, 30s) || !fs::exists(ready)) {
        why_not = "KWin did not come up: " + log();
        return false;
    }
    std::istringstream words(read_file(ready));
    std::string wayland, display;
    // Both names are required. Had KWin started without an X display, the file would hold only
    // "wayland-0" and the second read would fail.
    if (!(words >> wayland >> display)) {
        why_not = "KWin's start-up command did not see its session: " + read_file(ready);
        return false;
    }
    // Done last, so a start that fails leaves these variables unset for the clients.
    set_environment({ { "WAYLAND_DISPLAY", wayland }, { "DISPLAY", display }, { "DBUS_SESSION_BUS_ADDRESS", *bus } });
    return true;
}

// Reads the whole log afresh on each call and lets the last marked line win, so a test can poll
// it. The mark may stand anywhere in a line: "js: veltrane-active: Notes" gives "Notes". The
// result is also empty when the script last reported that no window was active.
std::string KwinDesktop::active_title() const
{
    std::istringstream lines(log());
    std::string line, active;
    while (std::getline(lines, line)) {
        if (size_t at = line.find(kActiveMark); at != std::string::npos)
            active = line.substr(at + kActiveMark.size());
    }
    return active;
}

std::string KwinDesktop::log() const { return read_file(home() / "kwin.log"); }

// Names only the first obstacle found, with what the build left out checked before the tools on
// the machine.
std::string kwin_tools_missing()
{
    if (!kWithPlasma)
        return "built without Plasma's window list";
    if (!*VELTRANE_WAYLAND_TEST_CLIENT)
        return "built without the Wayland window source";
    for (const char* tool : { "kwin_wayland", "Xwayland", "dbus-daemon", "dbus-send", "xdotool" }) {
        if (!find_program(tool))
            return std::string(tool) + " is not installed";
    }
    return "";
}

} // namespace veltrane::tests
