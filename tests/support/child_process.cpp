// Child processes, scratch directories and probes for the tests.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace veltrane::tests {

namespace fs = std::filesystem;

namespace {

const char* const kProbeSource = "/bin/sleep";

// Our environment without what would leak the caller's desktop or
// namespace into what the test starts.
std::vector<std::string> child_environment(const ChildProcess::Options& options)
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

} // namespace

bool ended_when_asked(std::optional<int> status)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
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

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ScratchDir::ScratchDir(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path ScratchDir::copy_probe(const std::string& file_name) const
{
    fs::path target = path_ / file_name;
    fs::copy_file(kProbeSource, target);
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

std::string unique_name(const std::string& prefix)
{
    std::random_device random;
    std::uniform_int_distribution<uint32_t> digits;
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%08x", digits(random));
    return prefix + suffix;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty())
        return;
    int out[2] = { -1, -1 };
    if (options.capture_stdout && ::pipe2(out, O_CLOEXEC) != 0)
        return;
    // Closes on a successful exec; a failed one writes its errno.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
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
        // A test that dies takes what it started with it.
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
        ::execvpe(args[0], args.data(), env.data());
        int error = errno;
        (void)!::write(ready[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (options.capture_stdout) {
        ::close(out[1]);
        stdout_fd_ = out[0];
    }
    int error = 0;
    ssize_t count = pid_ > 0 ? ::read(ready[0], &error, sizeof error) : 0;
    ::close(ready[0]);
    if (count > 0) {
        wait();
        pid_ = -1;
    }
}

ChildProcess::ChildProcess(const fs::path& executable) : ChildProcess({ executable.string(), "1000" }, Options {})
{
    if (!started())
        throw std::runtime_error("could not start " + executable.string());
}

ChildProcess::~ChildProcess()
{
    stop();
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
}

bool ChildProcess::alive() { return pid_ > 0 && !wait_for_exit(0s); }

std::optional<int> ChildProcess::wait_for_exit(Clock::duration timeout)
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

int ChildProcess::wait()
{
    if (!status_ && pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        status_ = status;
    }
    return status_.value_or(-1);
}

int ChildProcess::kill_and_wait()
{
    if (!status_ && pid_ > 0)
        ::kill(pid_, SIGKILL);
    return wait();
}

void ChildProcess::stop()
{
    if (!alive())
        return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(2s)) {
        ::kill(pid_, SIGKILL);
        wait_for_exit(5s);
    }
}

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
        pollfd readable { fd, POLLIN, 0 };
        if (::poll(&readable, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[512];
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        buffered.append(chunk, static_cast<size_t>(got));
    }
}

std::optional<std::string> ChildProcess::read_line(Clock::duration timeout)
{
    return read_line_from(stdout_fd_, buffered_, timeout);
}

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                          Clock::duration timeout, const std::optional<fs::path>& errors)
{
    ChildProcess::Options options;
    options.environment = environment;
    options.capture_stdout = true;
    options.output_file = errors;
    ChildProcess command(argv, options);
    if (!command.started())
        return CommandResult { 127, "" };
    CommandResult result;
    Clock::time_point deadline = Clock::now() + timeout;
    while (std::optional<std::string> line = command.read_line(deadline - Clock::now()))
        result.output += *line + "\n";
    std::optional<int> status = command.wait_for_exit(std::max<Clock::duration>(deadline - Clock::now(), 100ms));
    result.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

} // namespace veltrane::tests
