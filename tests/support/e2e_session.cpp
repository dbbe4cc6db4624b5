// The end-to-end harness: PID namespaces, child processes, the X server and
// window manager, the test client, the program and its automation channel.
#include "support/e2e_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;


namespace veltrane::tests::e2e {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsideVariable = "VELTRANE_E2E_INSIDE";
constexpr const char* kReportVariable = "VELTRANE_E2E_REPORT";
constexpr const char* kChurnVariable = "VELTRANE_CHURN_SECONDS";

std::string current_test_name()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

void append_report(const std::string& line)
{
    const char* report = std::getenv(kReportVariable);
    if (!report)
        return;
    std::ofstream(report, std::ios::app) << line << "\n";
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path fresh_directory(const std::string& prefix)
{
    std::random_device random;
    for (;;) {
        fs::path path = fs::temp_directory_path() / (prefix + std::to_string(random()));
        if (fs::create_directory(path))
            return path;
    }
}

// Our environment without what would leak the caller's desktop or
// namespace into what the test starts.
std::vector<std::string> child_environment(const Spawned::Options& options)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name.starts_with("VELTRANE_") || options.environment.count(name))
            continue;
        if (std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end())
            continue;
        out.push_back(text);
    }
    for (const auto& [name, value] : options.environment)
        out.push_back(name + "=" + value);
    return out;
}

// One line from fd, with what came after it kept in buffered; nothing when
// none came in time or the other end closed first.
std::optional<std::string> read_line_from(int fd, std::string& buffered, Clock::duration timeout)
{
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (size_t end = buffered.find('\n'); end != std::string::npos) {
            std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || fd < 0)
            return std::nullopt;
        pollfd wait { fd, POLLIN, 0 };
        if (::poll(&wait, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[512];
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        buffered.append(chunk, static_cast<size_t>(got));
    }
}

} // namespace

void note_skip(const std::string& reason) { append_report("skipped " + reason); }

namespace {

void skip_here(const std::string& reason) { GTEST_SKIP() << reason; }

} // namespace

bool inside_own_pid_namespace()
{
    std::string name = current_test_name();
    const char* inside = std::getenv(kInsideVariable);
    if (inside && name == inside) {
        // X servers' sockets of our own: a socket folder mounted here, and a
        // network namespace of our own for the abstract ones, so no other
        // test's server (or a stale one) can answer for ours.
        ::mkdir("/tmp/.X11-unix", 01777);
        ::mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
        // Xvfb compiles its keymap to a file named after its display number;
        // servers of other namespaces pick the same number, so each gets its
        // own folder for it rather than racing on one file.
        ::mount("tmpfs", "/var/lib/xkb", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
        append_report("started");
        return true;
    }
    std::optional<fs::path> unshare = find_program("unshare");
    if (!unshare) {
        skip_here("unshare (util-linux) is not installed");
        return false;
    }
    fs::path directory = fresh_directory("veltrane-e2e-");
    fs::path report = directory / "report";
    std::ofstream(report).close();
    Spawned::Options options;
    options.environment = { { kInsideVariable, name }, { kReportVariable, report.string() } };
    // A test made to run longer than it does in CI gets the time it asks for.
    Clock::duration limit = 100s;
    if (const char* longer = std::getenv(kChurnVariable)) {
        options.environment[kChurnVariable] = longer;
        limit += std::chrono::seconds(std::max(0L, std::strtol(longer, nullptr, 10)));
    }
    // --kill-child: if we give up on the run, its whole namespace goes with it.
    Spawned run({ unshare->string(), "--pid", "--net", "--fork", "--mount-proc", "--kill-child", fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=" + name, "--gtest_color=no" },
                options);
    std::optional<int> status = run.wait_for_exit(limit);
    std::string said = read_file(report);
    fs::remove_all(directory);
    if (!status) {
        run.stop();
        ADD_FAILURE() << name << " did not finish inside its namespace in time";
        return false;
    }
    if (said.find("started") == std::string::npos) {
        skip_here("a PID namespace of its own was refused (unshare exited with " + std::to_string(WEXITSTATUS(*status)) + ")");
        return false;
    }
    if (size_t skipped = said.find("skipped "); skipped != std::string::npos) {
        std::string reason = said.substr(skipped + 8);
        skip_here(reason.substr(0, reason.find('\n')));
        return false;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << name << " failed inside its namespace; its output is above";
    return false;
}

bool eventually(const std::function<bool()>& condition, Clock::duration timeout)
{
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(15ms);
    }
}

std::optional<fs::path> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Spawned::Spawned(const std::vector<std::string>& argv, const Options& options)
{
    int out[2] = { -1, -1 };
    if (options.capture_stdout && ::pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> environment = child_environment(options);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& entry : environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (options.output_file) {
            int file = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(file, STDERR_FILENO);
            if (!options.capture_stdout)
                ::dup2(file, STDOUT_FILENO);
        }
        if (options.capture_stdout)
            ::dup2(out[1], STDOUT_FILENO);
        if (options.pass_fd >= 0)
            ::dup2(options.pass_fd, 3);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    if (options.capture_stdout) {
        ::close(out[1]);
        stdout_fd_ = out[0];
    }
}

Spawned::~Spawned()
{
    stop();
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
}

std::optional<int> Spawned::wait_for_exit(Clock::duration timeout)
{
    if (status_ || pid_ <= 0)
        return status_;
    eventually(
        [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            return status_.has_value();
        },
        timeout);
    return status_;
}

bool Spawned::alive() { return pid_ > 0 && !wait_for_exit(0s); }

void Spawned::stop()
{
    if (!alive())
        return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(2s)) {
        ::kill(pid_, SIGKILL);
        wait_for_exit(5s);
    }
}

std::optional<std::string> Spawned::read_line(Clock::duration timeout) { return read_line_from(stdout_fd_, buffered_, timeout); }

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                          Clock::duration timeout, const std::optional<fs::path>& errors)
{
    std::vector<std::string> resolved = argv;
    if (!resolved.empty() && resolved[0].find('/') == std::string::npos) {
        std::optional<fs::path> found = find_program(resolved[0]);
        if (!found)
            return CommandResult { 127, "" };
        resolved[0] = found->string();
    }
    Spawned::Options options;
    options.environment = environment;
    options.capture_stdout = true;
    options.output_file = errors;
    Spawned command(resolved, options);
    CommandResult result;
    Clock::time_point deadline = Clock::now() + timeout;
    while (std::optional<std::string> line = command.read_line(deadline - Clock::now()))
        result.output += *line + "\n";
    std::optional<int> status = command.wait_for_exit(std::max<Clock::duration>(deadline - Clock::now(), 100ms));
    result.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

bool Automation::connect(const fs::path& socket, Clock::duration timeout)
{
    return eventually(
        [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return false;
            }
            timeval wait { 10, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            fd_ = fd;
            return true;
        },
        timeout);
}

Automation::~Automation()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Json Automation::ask(const std::string& command)
{
    if (fd_ < 0)
        return Json {};
    std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return Json {};
    for (;;) {
        if (size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string answer = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return Json::parse(answer).value_or(Json {});
        }
        char chunk[65536];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return Json {};
        buffered_.append(chunk, static_cast<size_t>(got));
    }
}

Program::Program(std::unique_ptr<Spawned> process, fs::path socket, fs::path output)
    : process_(std::move(process)), socket_(std::move(socket)), output_(std::move(output))
{
}

std::string Program::output() const { return read_file(output_); }

namespace {

const Json* find_in(const Json& windows, const std::function<bool(const Json&)>& wanted)
{
    for (const Json& window : windows.items()) {
        if (wanted(window))
            return &window;
        if (const Json* found = find_in(window["children"], wanted))
            return found;
    }
    return nullptr;
}

} // namespace

Json Program::list()
{
    Json windows = this->windows();
    const Json* found = find_in(windows, [](const Json& window) { return window["class"].string() == "SysListView32"; });
    return found ? *found : Json {};
}

std::vector<std::string> Program::row_texts()
{
    std::vector<std::string> texts;
    Json shown = list();
    for (const Json& row : shown["rows"].items())
        texts.push_back(row["text"].string());
    return texts;
}

Json Program::main_window()
{
    Json windows = this->windows();
    for (const Json& window : windows.items()) {
        if (window["class"].string() == "VLT" && window["title"].string() == "Veltrane")
            return window;
    }
    return Json {};
}

Session::Session() : scratch_(fresh_directory("veltrane-e2e-")) {}

Session::~Session()
{
    stop_x_server();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

bool Session::start_x_server(std::string& why_not, const std::string& size, const std::vector<std::string>& server_options)
{
    std::optional<fs::path> xvfb = find_program("Xvfb");
    if (!xvfb) {
        why_not = "Xvfb is not installed";
        return false;
    }
    int number[2];
    if (::pipe2(number, O_CLOEXEC) != 0) {
        why_not = "no pipe";
        return false;
    }
    Spawned::Options options;
    options.pass_fd = number[1];
    options.output_file = scratch_ / "xvfb.log";
    // -displayfd: the server picks a free display and tells us which.
    std::vector<std::string> argv { xvfb->string(), "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", size + "x24" };
    argv.insert(argv.end(), server_options.begin(), server_options.end());
    x_server_ = std::make_unique<Spawned>(argv, options);
    ::close(number[1]);
    // The server writes the number and the newline apart, and dies when the
    // pipe has no reader for the newline, so the pipe stays open until the
    // whole line is in. The line comes once the server takes connections.
    std::string unread;
    std::optional<std::string> line = read_line_from(number[0], unread, 20s);
    ::close(number[0]);
    if (!line || line->empty()) {
        why_not = "Xvfb did not start (it " + std::string(x_server_->alive() ? "still runs" : "ended") +
                  "); its log: " + read_file(scratch_ / "xvfb.log");
        return false;
    }
    display_ = ":" + *line;
    fs::path errors = scratch_ / "xprop.log";
    CommandResult last;
    bool answers = eventually(
        [&] {
            std::error_code ignored;
            fs::remove(errors, ignored);
            last = x_tool({ "xprop", "-root", "-len", "1", "_NET_SUPPORTED" }, 5s, errors);
            return last.status == 0;
        },
        15s);
    if (!answers) {
        why_not = "Xvfb on " + display_ + " does not answer (it " + (x_server_->alive() ? "runs" : "ended") + "); xprop exited " +
                  std::to_string(last.status) + ": " + last.output + read_file(errors) + "; Xvfb's log: " + read_file(scratch_ / "xvfb.log");
        return false;
    }
    return true;
}

void Session::stop_x_server()
{
    window_manager_.reset();
    x_server_.reset();
    if (silent_server_ >= 0)
        ::close(silent_server_);
    silent_server_ = -1;
}

bool Session::start_silent_x_server(std::string& why_not)
{
    // The namespace has a socket folder of its own, so any number is free.
    constexpr const char* kNumber = "77";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", kNumber);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        why_not = std::string("no socket for a silent display: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    silent_server_ = fd;
    display_ = std::string(":") + kNumber;
    return true;
}

bool Session::start_window_manager(std::string& why_not)
{
    std::optional<fs::path> openbox = find_program("openbox");
    if (!openbox) {
        why_not = "openbox is not installed";
        return false;
    }
    Spawned::Options options;
    options.environment = { { "DISPLAY", display_ } };
    options.output_file = scratch_ / "openbox.log";
    window_manager_ = std::make_unique<Spawned>(std::vector<std::string> { openbox->string(), "--sm-disable" }, options);
    bool up = eventually(
        [&] {
            CommandResult check = x_tool({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }, 2s);
            return check.output.find("window id") != std::string::npos;
        },
        10s);
    if (!up)
        why_not = "openbox did not come up: " + read_file(scratch_ / "openbox.log");
    return up;
}

std::optional<XClient> Session::start_client(const std::vector<std::string>& arguments)
{
    if (!*VELTRANE_X_TEST_CLIENT) {
        ADD_FAILURE() << "the test client is built only with the X11 display";
        return std::nullopt;
    }
    std::vector<std::string> argv { VELTRANE_X_TEST_CLIENT };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Spawned::Options options;
    options.environment = { { "DISPLAY", display_ } };
    options.capture_stdout = true;
    options.output_file = scratch_ / "client.log";
    XClient client { std::make_unique<Spawned>(argv, options), {} };
    while (std::optional<std::string> line = client.process->read_line(20s)) {
        if (*line == "ready")
            return client;
        std::istringstream words(*line);
        std::string word, name, id;
        if (words >> word >> name >> id && word == "window")
            client.windows[name] = id;
        else if (word == "serving")
            client.serving = static_cast<pid_t>(std::atoi(name.c_str()));
    }
    ADD_FAILURE() << "the test client did not get its windows mapped on " << display_ << ": " << read_file(scratch_ / "client.log")
                  << "\nwindow manager: " << read_file(scratch_ / "openbox.log")
                  << "\nwindows: " << x_tool({ "xwininfo", "-root", "-tree" }).output;
    return std::nullopt;
}

std::unique_ptr<Program> Session::start_program(Screen screen, bool connect, const std::map<std::string, std::string>& environment)
{
    int run = ++programs_started_;
    fs::path socket = scratch_ / ("automation-" + std::to_string(run));
    fs::path output = scratch_ / ("veltrane-" + std::to_string(run) + ".log");
    Spawned::Options options;
    options.environment = environment;
    options.environment["VELTRANE_AUTOMATION"] = socket.string();
    if (screen == Screen::X)
        options.environment["DISPLAY"] = display_;
    if (screen == Screen::Headless)
        options.environment["VELTRANE_DISPLAY"] = "headless";
    options.unset = { "WAYLAND_DISPLAY" };
    if (screen == Screen::WaylandOnly)
        options.environment["WAYLAND_DISPLAY"] = "wayland-0";
    options.output_file = output;
    auto program = std::make_unique<Program>(std::make_unique<Spawned>(std::vector<std::string> { VELTRANE_BINARY }, options), socket, output);
    if (connect && !program->connect())
        ADD_FAILURE() << "the program's automation channel did not answer; it said: " << program->output();
    return program;
}

CommandResult Session::x_tool(const std::vector<std::string>& argv, Clock::duration timeout, const std::optional<fs::path>& errors)
{
    return run_command(argv, { { "DISPLAY", display_ } }, timeout, errors);
}

std::string Session::active_window()
{
    CommandResult result = has_window_manager() ? x_tool({ "xdotool", "getactivewindow" }) : x_tool({ "xdotool", "getwindowfocus" });
    if (result.status != 0)
        return "";
    return hex_id(std::strtoll(result.output.c_str(), nullptr, 10));
}

bool x_tools_missing(std::string& which)
{
    if (!*VELTRANE_X_TEST_CLIENT) {
        which = "built without the X11 display";
        return true;
    }
    for (const char* tool : { "Xvfb", "xdotool", "xprop" }) {
        if (!find_program(tool)) {
            which = std::string(tool) + " is not installed";
            return true;
        }
    }
    return false;
}

std::string hex_id(long long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", id);
    return text;
}

} // namespace veltrane::tests::e2e
