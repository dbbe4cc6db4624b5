// PID namespaces for tests: the test binary runs the one test again under
// unshare, and the two runs talk through a report file.
#include "support/pid_namespace.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace veltrane::tests {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsideVariable = "VELTRANE_TEST_INSIDE";
constexpr const char* kReportVariable = "VELTRANE_TEST_REPORT";
constexpr const char* kChurnVariable = "VELTRANE_CHURN_SECONDS"; // passed on, and waited for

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

void skip_here(const std::string& reason) { GTEST_SKIP() << reason; }

} // namespace

void note_skip(const std::string& reason) { append_report("skipped " + reason); }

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
    ScratchDir directory("veltrane-namespace-");
    fs::path report = directory.path() / "report";
    std::ofstream(report).close();
    ChildProcess::Options options;
    options.environment = { { kInsideVariable, name }, { kReportVariable, report.string() } };
    // A test made to run longer than it does in CI gets the time it asks for.
    Clock::duration limit = 100s;
    if (const char* longer = std::getenv(kChurnVariable)) {
        options.environment[kChurnVariable] = longer;
        limit += std::chrono::seconds(std::max(0L, std::strtol(longer, nullptr, 10)));
    }
    // Without root the namespaces belong to a user namespace of their own,
    // where this user is root: enough to mount there and to set the last pid
    // handed out, and nothing outside it. --kill-child: if we give up on the
    // run, its whole namespace goes with it.
    std::vector<std::string> command { unshare->string() };
    if (::geteuid() != 0)
        command.insert(command.end(), { "--user", "--map-root-user" });
    command.insert(command.end(),
                   { "--pid", "--net", "--fork", "--mount-proc", "--kill-child",
                     fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name, "--gtest_color=no" });
    ChildProcess run(command, options);
    std::optional<int> status = run.wait_for_exit(limit);
    std::string said = read_file(report);
    if (!status) {
        run.stop();
        ADD_FAILURE() << name << " did not finish inside its namespace in time";
        return false;
    }
    if (said.find("started") == std::string::npos) {
        skip_here(std::string(::geteuid() == 0 ? "" : "a user namespace with ") +
                  "a PID namespace of its own was refused (unshare exited with " +
                  std::to_string(WEXITSTATUS(*status)) + "; its reason is above)");
        return false;
    }
    if (size_t skipped = said.find("skipped "); skipped != std::string::npos) {
        std::string reason = said.substr(skipped + 8);
        skip_here(reason.substr(0, reason.find('\n')));
        return false;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << name << " failed inside its namespace; its output is above";
    return false;
}

} // namespace veltrane::tests
