// PID namespaces for tests: the test binary runs the one test again under
// unshare, and the two runs talk through a report file.
#include "support/pid_namespace.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <pwd.h>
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
constexpr const char* kRequireKwinVariable = "VELTRANE_REQUIRE_KWIN";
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

// True when /etc/subuid or /etc/subgid gives the user (by name or id) a range.
bool owns_subordinate_ids(const char* file, const std::string& user, uid_t uid)
{
    std::ifstream ranges(file);
    for (std::string line; std::getline(ranges, line);) {
        std::string owner = line.substr(0, line.find(':'));
        if (owner == user || owner == std::to_string(uid))
            return true;
    }
    return false;
}

// How unshare is to map users into a user namespace of the test's own:
// this user as its root and, where this user has subordinate ids to hand
// out (newuidmap and newgidmap, and ranges in /etc/subuid and /etc/subgid),
// those as the namespace's other users, so that a test can have a process
// of another user there. Each way to try, the fullest first.
std::vector<std::vector<std::string>> user_mappings()
{
    std::vector<std::vector<std::string>> mappings;
    uid_t uid = ::geteuid();
    const passwd* user = ::getpwuid(uid);
    std::string name = user ? user->pw_name : "";
    if (find_program("newuidmap") && find_program("newgidmap") && owns_subordinate_ids("/etc/subuid", name, uid) &&
        owns_subordinate_ids("/etc/subgid", name, uid))
        mappings.push_back({ "--user", "--map-user=0", "--map-group=0", "--map-users=auto", "--map-groups=auto" });
    mappings.push_back({ "--user", "--map-root-user" });
    return mappings;
}

} // namespace

bool user_exists_here(uid_t uid)
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count) {
        if (uid >= inside && uid - inside < count)
            return true;
    }
    return false;
}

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
    // A job that installs KWin wants its tests run, not skipped.
    if (const char* required = std::getenv(kRequireKwinVariable))
        options.environment[kRequireKwinVariable] = required;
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
    std::vector<std::vector<std::string>> mappings { {} };
    if (::geteuid() != 0)
        mappings = user_mappings();
    std::optional<int> status;
    std::string said;
    for (const std::vector<std::string>& mapping : mappings) {
        std::vector<std::string> command { unshare->string() };
        command.insert(command.end(), mapping.begin(), mapping.end());
        command.insert(command.end(),
                       { "--pid", "--net", "--fork", "--mount-proc", "--kill-child",
                         fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name, "--gtest_color=no" });
        ChildProcess run(command, options);
        status = run.wait_for_exit(limit);
        said = read_file(report);
        if (!status) {
            run.stop();
            ADD_FAILURE() << name << " did not finish inside its namespace in time";
            return false;
        }
        if (said.find("started") != std::string::npos)
            break;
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
