// Children and scratch files for the process tests.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace veltrane::tests {

namespace {

const char* const kProbeSource = "/bin/sleep";

} // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vlt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::copy_probe(const std::string& file_name) const
{
    std::filesystem::path target = path_ / file_name;
    std::filesystem::copy_file(kProbeSource, target);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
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

ChildProcess::ChildProcess(const std::filesystem::path& executable)
{
    // The pipe closes on a successful exec; a failed one writes its errno.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    std::string program = executable.string();
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        char seconds[] = "1000";
        char* argv[] = { program.data(), seconds, nullptr };
        execv(program.c_str(), argv);
        int error = errno;
        (void)!write(ready[1], &error, sizeof error);
        _exit(127);
    }
    close(ready[1]);
    int error = 0;
    ssize_t count = read(ready[0], &error, sizeof error);
    close(ready[0]);
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (count > 0) {
        wait();
        throw std::system_error(error, std::generic_category(), "execv " + program);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !status_)
        kill_and_wait();
}

bool ChildProcess::alive()
{
    if (status_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
    return !status_;
}

int ChildProcess::wait()
{
    if (!status_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }
    return *status_;
}

int ChildProcess::kill_and_wait()
{
    if (!status_)
        ::kill(pid_, SIGKILL);
    return wait();
}

} // namespace veltrane::tests
