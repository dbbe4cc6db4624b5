// The folders, user and clients every Wayland desktop of the tests has.
#include "support/compositor_desktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace veltrane::tests {

namespace fs = std::filesystem;

CompositorDesktop::CompositorDesktop(const std::string& prefix, std::optional<uid_t> user) : base_(prefix), user_(user)
{
    ::chmod(base_.path().c_str(), 0755);
    runtime_ = base_.path() / "runtime";
    home_ = base_.path() / "home";
    fs::create_directory(runtime_);
    fs::create_directory(home_);
    ::chmod(runtime_.c_str(), 0700);
}

void CompositorDesktop::give_folders_to_user()
{
    if (!user_)
        return;
    for (const auto& [path, mode] : { std::pair { runtime_, 0700 }, std::pair { home_, 0755 } }) {
        if (::chown(path.c_str(), *user_, *user_) != 0 || ::chmod(path.c_str(), mode) != 0)
            throw std::system_error(errno, std::generic_category(), "chown " + path.string());
    }
}

std::vector<std::string> CompositorDesktop::as_user(const std::vector<std::string>& argv,
                                                    const std::map<std::string, std::string>& extra) const
{
    std::vector<std::string> command;
    if (user_) {
        std::string user = std::to_string(*user_);
        command = { "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--" };
    }
    // In its home: the folder the test runs in may be closed to it.
    command.insert(command.end(), { "env", "-i", "--chdir=" + home_.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_.string() });
    for (const auto& [name, value] : environment_)
        command.push_back(name + "=" + value);
    for (const auto& [name, value] : extra)
        command.push_back(name + "=" + value);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::string CompositorDesktop::runnable(const std::string& program) const
{
    fs::path copy = base_.path() / fs::path(program).filename();
    if (!fs::exists(copy)) {
        fs::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
    }
    return copy.string();
}

std::optional<WaylandClient> CompositorDesktop::start_native(const std::vector<std::string>& arguments)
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

std::unique_ptr<ChildProcess> CompositorDesktop::start_probe()
{
    fs::path probe = base_.copy_probe(unique_name("bystander-"));
    ::chmod(probe.c_str(), 0755);
    ChildProcess::Options options;
    return std::make_unique<ChildProcess>(as_user({ probe.string(), "1000" }), options);
}

} // namespace veltrane::tests
