// Opening and ending processes: real children are asked to end with SIGTERM
// and killed when they do not, ids that name no process or a process the
// user was not shown are never signalled.
#include "process/proc_reader.h"
#include "process/process_events.h"
#include "support/child_process.h"
#include "support/pid_namespace.h"
#include "support/process_walk.h"
#include "testing/process_doubles.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

using namespace veltrane;
using namespace veltrane::tests;

namespace {

// Serves as both the group id and the user id of the child that tries to open a process it does
// not own.
constexpr uid_t kNobody = 65534;

// Every pid TerminateProcess reported, since the fixture last cleared it.
std::vector<uint32_t>& terminated_pids()
{
    static std::vector<uint32_t> pids;
    // A function-local static is initialised once, so the listener is registered on the first call
    // and not again. Registering it on each call would record one termination several times. The
    // listener captures nothing and reaches the list through this function.
    static bool listening = [] {
        platform::add_process_termination_listener([](uint32_t pid) { terminated_pids().push_back(pid); });
        return true;
    }();
    (void)listening;
    return pids;
}

class ProcessHandles : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::testing::reset_processes();
        // Besides emptying the list, this call registers the listener if no earlier test has, so
        // terminations are recorded from the test's first line on.
        terminated_pids().clear();
    }
    void TearDown() override { platform::testing::reset_processes(); }

    // Each call gives a fresh executable under a new name, so a process started from it can be
    // told apart from whatever else the machine runs.
    std::filesystem::path probe() { return scratch.copy_probe(unique_name("vlt-probe-")); }

    // As a fixture member it outlives the locals of a test body, so children started from a copied
    // probe are destroyed before the directory object is.
    ScratchDir scratch;
};

using ScriptedProcessHandles = ProcessHandles;

// Runs body in a forked child and returns its wait status.
template <typename Body>
int status_of_child(Body body)
{
    // The child gets a copy of the test's memory: what body changes, including the list of
    // terminated pids, is not seen by the parent. Results come back through the wait status alone.
    pid_t child = fork();
    if (child == 0) {
        body();
        // Reached when body returns instead of ending the process, so 99 marks a call that should
        // not have returned. _exit keeps the child from running the test runner's own exit
        // handlers.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

namespace {

// How long TerminateProcess is expected to wait after SIGTERM before it kills. It has to agree
// with the delay in the code under test: the lower time bound for children that ignore SIGTERM is
// computed from it.
constexpr auto kGrace = std::chrono::milliseconds(1000);
// What a loaded machine may add to the grace period before the kill lands.
constexpr auto kMargin = std::chrono::milliseconds(3000);

// A signal handler receives just the signal number, so the path travels through a global. The
// child inherits its value at the fork, hence it must be set before a WaitingChild is constructed.
const char* g_savedFile; // where the child's SIGTERM handler writes

// Runs in signal context, so it keeps to open, write, close and _exit, which POSIX allows there.
// Ending with code 0 lets the parent tell a handled SIGTERM ("exit 0") from a death by signal.
void save_and_exit(int)
{
    int fd = open(g_savedFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)!write(fd, "saved", 5);
    close(fd);
    _exit(0);
}

enum class OnSigterm { SaveAndExit, Ignore, Default };

// A forked child that only waits, with the given SIGTERM disposition; it is
// ours and unreaped until waited for.
class WaitingChild {
public:
    // The pipe is a handshake: the constructor returns after the child has reported that its
    // SIGTERM disposition is in place. Without it a test could signal too early, and a child meant
    // to save or to ignore would die of the default action.
    explicit WaitingChild(OnSigterm reaction)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            struct sigaction action {};
            action.sa_handler = reaction == OnSigterm::SaveAndExit ? save_and_exit
                : reaction == OnSigterm::Ignore                    ? SIG_IGN
                                                                   : SIG_DFL;
            // Must come before the byte is written, as that byte tells the parent the child is
            // ready.
            sigaction(SIGTERM, &action, nullptr);
            (void)!write(ready[1], "r", 1);
            for (;;)
                pause();
        }
        char byte;
        // The parent drops its copy of the write end before reading. If the child died before
        // writing, the read then sees end of file instead of blocking forever.
        close(ready[1]);
        (void)!read(ready[0], &byte, 1);
        close(ready[0]);
    }
    ~WaitingChild()
    {
        // A child already reaped is left alone, because its pid may by now belong to another
        // process. One still unreaped keeps its pid, so the kill reaches the right process, and
        // wait() then removes the zombie.
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    int wait()
    {
        // The status can be collected from the kernel once, so it is kept, and later calls return
        // the stored value. A wait interrupted by a signal is retried.
        if (!status_) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        return *status_;
    }

private:
    pid_t pid_ = -1;
    // Empty until the child has been reaped, which is also how the destructor knows whether there
    // is still something to kill.
    std::optional<int> status_;
};

// Turns a wait status into text the case table can hold: exit code 0 becomes "exit 0", and death
// by SIGKILL becomes "signal KILL", since sigabbrev_np leaves out the SIG prefix.
std::string how_it_ended(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + sigabbrev_np(WTERMSIG(status));
    return "?";
}

void stop_and_wait_until_stopped(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    // SIGSTOP takes effect some time after kill returns. Polling for state T makes sure the test
    // meets a child that is really stopped.
    while (platform::read_proc_stat(static_cast<uint32_t>(pid)).value_or(platform::ProcStat {}).state != 'T')
        std::this_thread::yield();
}

} // namespace

TEST_F(ProcessHandles, EndAsksToCloseThenKillsWhatStaysStoppedOnesToo)
{
    // g_savedFile points into this string, so it has to live as long as any child of the loop may
    // run its handler.
    std::string saved = (scratch.path() / "saved").string();
    g_savedFile = saved.c_str();
    struct Case {
        const char* what;
        OnSigterm reaction;
        bool stopped;
        const char* ended;
        // True where SIGTERM has no effect, so that the kill comes after the grace period has run
        // out.
        bool waits_out_the_grace;
    };
    for (Case c : {
             // A stopped process does not act on SIGTERM until it is continued. The stopped child
             // with the default disposition must therefore end by TERM, not KILL, which shows it
             // was woken to receive the request. The stopped child that saves must likewise get to
             // run its handler.
             Case { "saves on SIGTERM", OnSigterm::SaveAndExit, false, "exit 0", false },
             Case { "ignores SIGTERM", OnSigterm::Ignore, false, "signal KILL", true },
             Case { "stopped", OnSigterm::Default, true, "signal TERM", false },
             Case { "stopped, saves on SIGTERM", OnSigterm::SaveAndExit, true, "exit 0", false },
             Case { "stopped, ignores SIGTERM", OnSigterm::Ignore, true, "signal KILL", true },
         }) {
        // All cases share one path, so a file left by an earlier case would pass for one written
        // by this child.
        std::filesystem::remove(saved);
        terminated_pids().clear();
        WaitingChild child(c.reaction);
        if (c.stopped)
            stop_and_wait_until_stopped(child.pid());

        // The measured time covers both the open and the termination, and stops before any of the
        // checks.
        auto start = std::chrono::steady_clock::now();
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, child.pid());
        ASSERT_NE(process, nullptr) << c.what << ": error " << GetLastError();
        EXPECT_TRUE(TerminateProcess(process, 0)) << c.what;
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(CloseHandle(process));

        // Gone by the time TerminateProcess returns, so a refresh no longer lists it.
        EXPECT_EQ(platform::read_proc_stat(static_cast<uint32_t>(child.pid())).value_or(platform::ProcStat {}).state, 'Z')
            << c.what;
        // Reaping comes after the state check above: until then the zombie keeps its /proc entry
        // and reads as Z, and afterwards there would be no entry left to read.
        EXPECT_EQ(how_it_ended(child.wait()), c.ended) << c.what;
        // The file shows that the handler ran, in addition to the exit code it leaves.
        EXPECT_EQ(std::filesystem::exists(saved), c.reaction == OnSigterm::SaveAndExit) << c.what;
        if (c.waits_out_the_grace) {
            // With the 50 ms of slack for timing, a child that ignores SIGTERM must take from 950
            // ms to 4000 ms.
            EXPECT_GE(took, kGrace - std::chrono::milliseconds(50)) << c.what;
            EXPECT_LE(took, kGrace + kMargin) << c.what;
        } else {
            EXPECT_LT(took, kGrace + kMargin) << c.what;
        }
        // One entry is expected per case, even where SIGTERM was followed by a kill: the listener
        // reports processes ended, not signals sent.
        EXPECT_EQ(terminated_pids(), std::vector<uint32_t> { static_cast<uint32_t>(child.pid()) }) << c.what;
    }
}

TEST_F(ProcessHandles, IdsThatNameNoProcessFailAndNothingDies)
{
    // A live process that any stray signal sent to a whole group of processes might hit. It is
    // checked once the bad ids have been tried.
    ChildProcess bystander(probe());
    // Converted to a signed pid these turn zero or negative, and kill gives such values a wider
    // meaning: 0 is the caller's process group, 0xFFFFFFFF becomes -1, which is every process the
    // caller may signal, and 0xFFFFFFFE becomes -2, which is process group 2. They must be
    // rejected before they get that far.
    for (DWORD id : { 0u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000001u }) {
        // Clears the last error, so a value left by the previous id cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id), nullptr) << "id " << id;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "id " << id;
    }
    EXPECT_TRUE(bystander.alive());
    EXPECT_TRUE(terminated_pids().empty());
}

TEST_F(ProcessHandles, AnotherUsersProcessCannotBeOpened)
{
    IN_OWN_PID_NAMESPACE();
    if (!user_exists_here(kNobody))
        SKIP_IN_OWN_PID_NAMESPACE("no second user to start a process as: without root this needs subordinate ids "
                                  "(uidmap's newuidmap and newgidmap, and ranges in /etc/subuid and /etc/subgid)");
    ChildProcess sleeper(probe());

    // The open is tried in a forked child because giving up a user id cannot be undone, and the
    // remaining tests need the original one.
    int status = status_of_child([&] {
        // The order matters: once the user id has changed, the process no longer has the privilege
        // to change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, sleeper.pid());
        if (process)
            _exit(1);
        // The exit code carries the outcome to the parent: 0 for access denied, 1 for an open that
        // worked, 2 for a different error.
        _exit(GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2);
    });
    // The exit code has a meaning only if the child exited by itself, so this is checked before it
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: another error, 3: could not drop privileges";
    EXPECT_TRUE(sleeper.alive());
}

TEST_F(ProcessHandles, EndingOwnProcessExitsWithTheGivenCode)
{
    for (UINT code : { 0u, 7u }) {
        // Done in a child, as a successful call ends the process that makes it. If
        // TerminateProcess returned, status_of_child would report 99, and 98 stands for a failed
        // open.
        int status = status_of_child([code] {
            HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
            if (!self)
                _exit(98);
            TerminateProcess(self, code);
        });
        // Ending oneself has to be a normal exit. A process that sent itself SIGTERM would fail
        // here, and code 7 would be lost.
        ASSERT_TRUE(WIFEXITED(status)) << "code " << code;
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(code));
    }
}

TEST_F(ProcessHandles, BadHandlesAreRefused)
{
    // Gives a handle value that was valid a moment ago, so the loop also covers use after close.
    HANDLE closed = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_TRUE(CloseHandle(closed));
    for (HANDLE bad : { HANDLE { nullptr }, INVALID_HANDLE_VALUE, closed, reinterpret_cast<HANDLE>(0x12345678) }) {
        // Reset before each of the two calls, since both are expected to fail with the same error
        // and the second could otherwise pass on what the first left behind.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(TerminateProcess(bad, 0)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // A snapshot is a kernel handle, but not a process.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_FALSE(TerminateProcess(snapshot, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing still works, so the refused TerminateProcess did not use up the handle.
    EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcessHandles, HandleWithoutTerminateRightCannotEnd)
{
    ChildProcess child(probe());
    // The open succeeds with query access alone. The refusal comes later, from TerminateProcess,
    // and is access denied rather than invalid handle, because the handle itself is good.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child.pid());
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(TerminateProcess(process, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(child.alive());
}

namespace {

// A failed walk and a missing process both give false. Taking the snapshot also has a lasting
// effect the scenario depends on: it records the start time of each listed process, against which
// a later open is checked.
bool snapshot_lists(pid_t pid)
{
    std::optional<std::vector<PROCESSENTRY32>> records = walk_processes();
    return records && find_record(*records, static_cast<DWORD>(pid));
}

// The scenario, run as init of a PID namespace with its own /proc. Returns
// what went wrong, or nothing.
std::string stale_id_scenario()
{
    platform::testing::reset_processes();

    ChildProcess listed("/bin/sleep");
    if (!snapshot_lists(listed.pid()))
        return "the snapshot did not list the child";
    pid_t id = listed.pid();
    // The child is reaped as well as killed, since a zombie would still occupy the id and the
    // kernel could not hand it out again.
    listed.kill_and_wait();

    // Start times count clock ticks; the newcomer must start in a later one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The kernel gives the next process the first free id after the last one used. If the listed
    // child was 12, writing "11" makes the next one 12. No other process may be started between
    // this write and the newcomer.
    std::string last = std::to_string(id - 1);
    int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (fd < 0 || write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size()))
        return std::string("could not set the namespace's last pid: ") + strerror(errno);
    close(fd);
    ScratchDir scratch;
    std::string newcomer_name = unique_name("vlt-new-");
    ChildProcess newcomer(scratch.copy_probe(newcomer_name));
    // If another id had been handed out, the open below would fail or succeed for unrelated
    // reasons, so the scenario stops here.
    if (newcomer.pid() != id)
        return "the newcomer did not take the listed child's id";

    // The id exists, but its start time differs from the one the snapshot recorded. The open must
    // fail with the same error as an id that names no process.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
    if (process) {
        CloseHandle(process);
        return "the stale id opened the newcomer";
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER)
        return "the stale id failed with error " + std::to_string(GetLastError());
    if (!newcomer.alive())
        return "the newcomer died";

    // Once a snapshot has shown the newcomer, its id is good again.
    std::optional<std::vector<PROCESSENTRY32>> records = walk_processes();
    const PROCESSENTRY32* record = records ? find_record(*records, static_cast<DWORD>(id)) : nullptr;
    if (!record)
        return "the second snapshot did not list the newcomer";
    // The id is the same as in the first snapshot, so a name remembered by id alone would show up
    // here as the old one.
    if (exe_name_of(*record) != std::u16string(newcomer_name.begin(), newcomer_name.end()))
        return "the second snapshot showed the newcomer under the listed child's name";
    process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
    if (!process)
        return "the newcomer could not be opened after a snapshot listed it";
    CloseHandle(process);

    // An id without a recorded start time has nothing to be compared with, and must open. The
    // stale check thus applies to ids a snapshot has listed.
    ChildProcess unlisted("/bin/sleep");
    process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, unlisted.pid());
    if (!process)
        return "an id no snapshot listed did not open";
    if (!TerminateProcess(process, 0))
        return "the unlisted child could not be ended";
    CloseHandle(process);
    // Sleep leaves SIGTERM at its default, so the polite request must be enough and death by
    // SIGKILL would be wrong.
    int status = unlisted.wait();
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM)
        return "the unlisted child did not end by SIGTERM";
    if (!newcomer.alive())
        return "the newcomer died";
    return "";
}

} // namespace

TEST_F(ProcessHandles, EndOnStaleIdLeavesTheNewcomerAlive)
{
    IN_OWN_PID_NAMESPACE();
    // The scenario reports through its return value, so a failure prints the step that went wrong.
    EXPECT_EQ(stale_id_scenario(), "");
}

TEST_F(ScriptedProcessHandles, EndRemovesScriptedProcessAndTouchesNoRealOne)
{
    // A real child under a scripted id: ending the scripted one must not reach it.
    ChildProcess real(probe());
    // Using the real child's pid in the script means that a signal sent by mistake would hit a
    // process whose death the test notices.
    uint32_t id = static_cast<uint32_t>(real.pid());
    platform::testing::script_processes({ { 5, u"one.exe" }, { id, u"two.exe" } });

    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(TerminateProcess(process, 0));
    // The handle is still open, but what it refers to has left the script. The second call fails
    // and adds no entry to the terminated list checked below.
    EXPECT_FALSE(TerminateProcess(process, 0)) << "the scripted process is already gone";
    EXPECT_TRUE(CloseHandle(process));

    EXPECT_TRUE(real.alive());
    EXPECT_EQ(terminated_pids(), std::vector<uint32_t> { id });
    std::vector<PROCESSENTRY32> records = walk_processes().value();
    // The walk sees the same script that TerminateProcess changed: of the two entries, just id 5
    // is left.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].th32ProcessID, 5u);
}

TEST_F(ScriptedProcessHandles, OnlyScriptedIdsOpenAndEveryAttemptIsCounted)
{
    ChildProcess real(probe());
    platform::testing::script_processes({ { 5, u"one.exe" } });
    struct Case {
        DWORD id;
        bool opens;
    };
    // Ids that exist on the machine, the test's own included, must not open while a script is in
    // place, and 0 fails as it does without one.
    for (Case c : { Case { 5, true }, Case { 0, false }, Case { static_cast<DWORD>(real.pid()), false }, Case { GetCurrentProcessId(), false } }) {
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, c.id);
        EXPECT_EQ(process != nullptr, c.opens) << "id " << c.id;
        // The id is recorded for failed attempts too, which lets other tests check what was asked
        // for.
        EXPECT_EQ(platform::testing::last_opened_pid(), c.id);
        if (process)
            CloseHandle(process);
    }
    // SetUp reset the counter, so four cases give exactly four calls, three of them failures.
    EXPECT_EQ(platform::testing::open_process_calls(), 4);
}

TEST_F(ScriptedProcessHandles, FailedOpenFailsEveryIdAndRealProcessesComeBack)
{
    ChildProcess child(probe());
    // The failure applies to an id that would open otherwise, and the attempt is still counted and
    // remembered.
    platform::testing::fail_open_process(true);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, child.pid()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(platform::testing::open_process_calls(), 1);
    EXPECT_EQ(platform::testing::last_opened_pid(), static_cast<uint32_t>(child.pid()));

    platform::testing::use_real_processes();
    // Going back to real processes also clears the counter, so calls made under the double do not
    // add to later ones.
    EXPECT_EQ(platform::testing::open_process_calls(), 0);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, child.pid());
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(child.alive());
}
