// The headless sway of the end-to-end tests and the throwaway user it runs as.
#include "support/sway_desktop.h"

#include "support/pid_namespace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace veltrane::tests {

namespace fs = std::filesystem;

namespace {

// A user no account of the machine has: inside the test's PID namespace
// nothing else runs as it.
constexpr uid_t kThrowawayUser = 61234;

void collect_views(const Json& node, std::vector<SwayDesktop::View>& views)
{
    if (node.has("shell"))
        views.push_back({ node["id"].integer(), node["name"].string(), node["focused"].boolean() });
    for (const char* key : { "nodes", "floating_nodes" }) {
        for (const Json& child : node[key].items())
            collect_views(child, views);
    }
}

} // namespace

SwayDesktop::SwayDesktop() : CompositorDesktop("vlt-sway-", kThrowawayUser) {}

SwayDesktop::~SwayDesktop()
{
    // Its clients go first (their owners end them), then sway, then the files.
    if (sway_)
        sway_->stop();
}

bool SwayDesktop::start(std::string& why_not)
{
    give_folders_to_user();
    fs::path ready = home() / "ready";
    fs::path config = home() / "config";
    // Xwayland as wlroots starts it here lets no local client in without a
    // cookie, and sway hands out none; inside the test's own socket folder
    // and network namespace there is nobody for access control to keep out.
    fs::path xwayland = home() / "xwayland";
    std::ofstream(xwayland) << "#!/bin/sh\nexec Xwayland \"$@\" -ac\n";
    ::chmod(xwayland.c_str(), 0755);
    std::ofstream(config) << "xwayland enable\n"
                             "output HEADLESS-1 resolution 1280x800\n"
                             "exec sh -c 'echo \"$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK\" > "
                          << (home() / "ready.part").string() << " && mv " << (home() / "ready.part").string() << " "
                          << ready.string() << "'\n";
    ChildProcess::Options options;
    options.output_file = home() / "sway.log";
    sway_ = std::make_unique<ChildProcess>(
        as_user({ "sway", "-c", config.string() }, { { "WLR_BACKENDS", "headless" },
                                                     { "WLR_LIBINPUT_NO_DEVICES", "1" },
                                                     { "WLR_RENDERER", "pixman" },
                                                     { "WLR_XWAYLAND", xwayland.string() } }),
        options);
    if (!eventually([&] { return fs::exists(ready) || !sway_->alive(); }, 10s) || !fs::exists(ready)) {
        why_not = "sway did not come up: " + log();
        return false;
    }
    std::istringstream words(read_file(ready));
    std::string wayland, display, ipc;
    if (!(words >> wayland >> display >> ipc)) {
        why_not = "sway's start-up command did not see its session: " + read_file(ready);
        return false;
    }
    set_environment({ { "WAYLAND_DISPLAY", wayland }, { "DISPLAY", display }, { "SWAYSOCK", ipc } });
    return true;
}

std::vector<SwayDesktop::View> SwayDesktop::views()
{
    CommandResult tree = run_command(as_user({ "swaymsg", "-r", "-t", "get_tree" }));
    std::vector<View> found;
    if (std::optional<Json> parsed = Json::parse(tree.output); tree.status == 0 && parsed)
        collect_views(*parsed, found);
    return found;
}

std::string SwayDesktop::focused_title()
{
    for (const View& view : views()) {
        if (view.focused)
            return view.title;
    }
    return "";
}

std::string SwayDesktop::log() const { return read_file(home() / "sway.log"); }

std::string sway_tools_missing()
{
    if (!*VELTRANE_WAYLAND_TEST_CLIENT)
        return "built without the Wayland window source";
    for (const char* tool : { "sway", "swaymsg", "Xwayland", "setpriv", "xdotool" }) {
        if (!find_program(tool))
            return std::string(tool) + " is not installed";
    }
    if (::geteuid() != 0)
        return "running the desktop as a throwaway user needs root";
    // Without root the test's user namespace has other users only where this
    // user has subordinate ids to map there.
    if (!user_exists_here(kThrowawayUser))
        return "user " + std::to_string(kThrowawayUser) +
               " does not exist in this user namespace (it needs subordinate ids in /etc/subuid and /etc/subgid)";
    return "";
}

} // namespace veltrane::tests
