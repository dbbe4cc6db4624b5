// The headless sway of the end-to-end tests and the throwaway user it runs as.
#include "support/sway_desktop.h"

#include "support/pid_namespace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace veltrane::tests {

namespace fs = std::filesystem;

namespace {

// A user no account of the machine has: inside the test's PID namespace
// nothing else runs as it.
constexpr uid_t kThrowawayUser = 61234;

void give_to_user(const fs::path& path, mode_t mode)
{
    if (::chown(path.c_str(), kThrowawayUser, kThrowawayUser) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + path.string());
}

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

SwayDesktop::SwayDesktop() : base_("vlt-sway-")
{
    ::chmod(base_.path().c_str(), 0755);
    runtime_ = base_.path() / "runtime";
    home_ = base_.path() / "home";
    fs::create_directory(runtime_);
    fs::create_directory(home_);
}

SwayDesktop::~SwayDesktop()
{
    // Its clients go first (their owners end them), then sway, then the files.
    if (sway_)
        sway_->stop();
}

std::vector<std::string> SwayDesktop::as_user(const std::vector<std::string>& argv,
                                              const std::map<std::string, std::string>& extra) const
{
    std::string user = std::to_string(kThrowawayUser);
    std::vector<std::string> command { "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--", "env",
                                       "-i",
                                       // In its home: the folder the test runs in may be closed to it.
                                       "--chdir=" + home_.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                       "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_.string() };
    for (const auto& [name, value] : environment_)
        command.push_back(name + "=" + value);
    for (const auto& [name, value] : extra)
        command.push_back(name + "=" + value);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::string SwayDesktop::runnable(const std::string& program) const
{
    fs::path copy = base_.path() / fs::path(program).filename();
    if (!fs::exists(copy)) {
        fs::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
    }
    return copy.string();
}

bool SwayDesktop::start(std::string& why_not)
{
    // Handed over only here, inside the test's namespace: the fixture is made
    // outside it too, where without root there is no other user to give to.
    give_to_user(runtime_, 0700);
    give_to_user(home_, 0755);
    fs::path ready = home_ / "ready";
    fs::path config = home_ / "config";
    // Xwayland as wlroots starts it here lets no local client in without a
    // cookie, and sway hands out none; inside the test's own socket folder
    // and network namespace there is nobody for access control to keep out.
    fs::path xwayland = home_ / "xwayland";
    std::ofstream(xwayland) << "#!/bin/sh\nexec Xwayland \"$@\" -ac\n";
    ::chmod(xwayland.c_str(), 0755);
    std::ofstream(config) << "xwayland enable\n"
                             "output HEADLESS-1 resolution 1280x800\n"
                             "exec sh -c 'echo \"$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK\" > "
                          << (home_ / "ready.part").string() << " && mv " << (home_ / "ready.part").string() << " "
                          << ready.string() << "'\n";
    ChildProcess::Options options;
    options.output_file = home_ / "sway.log";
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
    environment_ = { { "WAYLAND_DISPLAY", wayland }, { "DISPLAY", display }, { "SWAYSOCK", ipc } };
    return true;
}

std::optional<WaylandClient> SwayDesktop::start_native(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { runnable(VELTRANE_WAYLAND_TEST_CLIENT) };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::Options options;
    options.capture_stdout = true;
    options.output_file = home_ / "native-client.log";
    WaylandClient client { std::make_unique<ChildProcess>(as_user(argv), options) };
    while (std::optional<std::string> line = client.process->read_line(10s)) {
        if (*line == "ready")
            return client;
        if (line->starts_with("serving "))
            client.serving = static_cast<pid_t>(std::atoi(line->c_str() + 8));
    }
    ADD_FAILURE() << "the native test client did not show its windows: " << read_file(home_ / "native-client.log");
    return std::nullopt;
}

std::unique_ptr<ChildProcess> SwayDesktop::start_probe()
{
    fs::path probe = base_.copy_probe(unique_name("bystander-"));
    ::chmod(probe.c_str(), 0755);
    ChildProcess::Options options;
    return std::make_unique<ChildProcess>(as_user({ probe.string(), "1000" }), options);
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

std::string SwayDesktop::log() const { return read_file(home_ / "sway.log"); }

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
