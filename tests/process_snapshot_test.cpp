// The process list a snapshot gives: real processes by executable name, the
// record's size check, and the scripted list tests use.
#include "process/proc_reader.h"
#include "process/start_times.h"
#include "support/child_process.h"
#include "support/pid_namespace.h"
#include "support/process_walk.h"
#include "testing/process_doubles.h"

#include <tlhelp32.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace veltrane;
using namespace veltrane::tests;
using platform::testing::ScriptedProcess;

namespace {

class ProcessSnapshot : public ::testing::Test {
protected:
    // Scripts and forced failures are state shared by the whole test program. Resetting on both
    // sides keeps one test's setup out of the next.
    void SetUp() override { platform::testing::reset_processes(); }
    void TearDown() override { platform::testing::reset_processes(); }

    // For tests that need just the records: a failed walk is reported here and yields an empty
    // list, so a following lookup finds nothing instead of reading an empty optional. Tests that
    // must stop at once call walk_processes themselves.
    std::vector<PROCESSENTRY32> walk()
    {
        std::optional<std::vector<PROCESSENTRY32>> records = walk_processes();
        EXPECT_TRUE(records) << "the process walk failed";
        return records.value_or(std::vector<PROCESSENTRY32> {});
    }

    ScratchDir scratch;
};

using ScriptedProcessSnapshot = ProcessSnapshot;

// Widens byte by byte, which is right for ASCII only. A byte such as 0xFF would not become the
// character a decoder gives, so the test with invalid UTF-8 spells out its expected text.
std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

TEST_F(ProcessSnapshot, ListsOwnProcessByExecutableFileName)
{
    std::vector<PROCESSENTRY32> records = walk();
    const PROCESSENTRY32* own = find_record(records, GetCurrentProcessId());
    ASSERT_NE(own, nullptr);
    // Taken from the kernel's link to the running program, so the expectation holds however the
    // test was started or renamed.
    std::string expected = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(exe_name_of(*own), u16(expected));
    EXPECT_EQ(own->th32ParentProcessID, static_cast<DWORD>(getppid()));
    EXPECT_GE(own->cntThreads, 1u);
}

TEST_F(ProcessSnapshot, ListsEachChildByItsExecutableNameAndOwnId)
{
    std::string name = unique_name("vlt-probe-");
    std::filesystem::path probe = scratch.copy_probe(name);
    ChildProcess first(probe);
    // Two processes of one program must give two records, not one per name.
    ChildProcess second(probe);

    std::vector<PROCESSENTRY32> records = walk();
    std::vector<DWORD> ids;
    for (const PROCESSENTRY32& record : records) {
        if (exe_name_of(record) == u16(name))
            ids.push_back(record.th32ProcessID);
    }
    std::vector<DWORD> expected { static_cast<DWORD>(first.pid()), static_cast<DWORD>(second.pid()) };
    // Pids can wrap around, so the second child may have the lower one. Only the expected ids are
    // sorted, which makes the comparison also require that the snapshot lists these two in
    // ascending order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    const PROCESSENTRY32* child = find_record(records, first.pid());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->th32ParentProcessID, GetCurrentProcessId());
}

TEST_F(ProcessSnapshot, KernelThreadsAreNotListed)
{
    std::vector<PROCESSENTRY32> records = walk();
    ASSERT_NE(find_record(records, GetCurrentProcessId()), nullptr);
    for (const PROCESSENTRY32& record : records) {
        // Read after the snapshot was taken, so a listed process may have ended by now; it is then
        // skipped. The message reads stat only when the expectation fails, and that requires stat
        // to hold a value.
        std::optional<platform::ProcStat> stat = platform::read_proc_stat(record.th32ProcessID);
        EXPECT_FALSE(stat && stat->kernel_thread) << "kernel thread " << stat->comm << " listed";
    }
    // Id 2 is kthreadd on a plain Linux system, but inside a container it may be absent or an
    // ordinary process. The check is made only when the flag says it is a kernel thread.
    std::optional<platform::ProcStat> kthreadd = platform::read_proc_stat(2);
    if (kthreadd && kthreadd->kernel_thread) {
        EXPECT_EQ(find_record(records, 2), nullptr) << "kthreadd listed";
    }
}

TEST_F(ProcessSnapshot, DeletedExecutableListedByItsFormerName)
{
    std::string name = unique_name("vlt-gone-");
    std::filesystem::path probe = scratch.copy_probe(name);
    ChildProcess child(probe);
    // Linux lets a running program's file be removed, and the exe link then ends in " (deleted)".
    // That suffix must not show up in the listed name.
    std::filesystem::remove(probe);

    std::vector<PROCESSENTRY32> records = walk();
    const PROCESSENTRY32* record = find_record(records, child.pid());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(exe_name_of(*record), u16(name));
}

TEST(ExecutableName, IsTheFileNameOfTheLinkOrNothingForAProgramRunFromMemory)
{
    // The suffix of a removed file is cut while spaces inside the name stay. The memfd link also
    // contains a slash, so taking the last path component alone would give "memfd:sealed-e5c75"
    // where no name is wanted.
    const std::pair<std::string_view, std::string> cases[] = {
        { "/usr/bin/xterm", "xterm" },
        { "/tmp/build/old tool (deleted)", "old tool" },
        { "/memfd:sealed-e5c75 (deleted)", "" },
        { "anon_inode:[memfd]", "" },
    };
    for (const auto& [target, name] : cases)
        EXPECT_EQ(veltrane::platform::exe_file_name(target), name) << target;
}

TEST_F(ProcessSnapshot, NameThatIsNotUtf8ShowsReplacementCharacter)
{
    std::string tag = unique_name("");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. Each is replaced on its own, so two bad bytes
    // give two U+FFFD characters, and the ASCII text around them is kept.
    ChildProcess child(scratch.copy_probe("vlt-\xFF\xFE-" + tag));

    std::vector<PROCESSENTRY32> records = walk();
    const PROCESSENTRY32* record = find_record(records, child.pid());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(exe_name_of(*record), u"vlt-\uFFFD\uFFFD-" + u16(tag));
}

TEST_F(ProcessSnapshot, EndedProcessIsNotListed)
{
    ChildProcess child(scratch.copy_probe(unique_name("vlt-ended-")));
    ::kill(child.pid(), SIGKILL);
    // Still unreaped: a zombie holds the id, but the process no longer runs.
    while (platform::read_proc_stat(child.pid()).value_or(platform::ProcStat {}).state != 'Z')
        std::this_thread::yield();

    // The list is a temporary here, so the returned pointer is compared with null and never read.
    EXPECT_EQ(find_record(walk(), child.pid()), nullptr);
}

TEST_F(ProcessSnapshot, ThreadsAreNotListedAsProcesses)
{
    // Guards thread_id and done. The worker publishes its id and then waits for done, so the
    // thread is sure to exist while the snapshot is taken.
    std::mutex mutex;
    std::condition_variable changed;
    pid_t thread_id = 0;
    bool done = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        // The kernel's id for the thread, from the same number space as process ids;
        // std::thread::id would not be comparable with a record's id.
        thread_id = static_cast<pid_t>(syscall(SYS_gettid));
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock lock(mutex);
        // The predicate covers the case where the worker notified before this wait began.
        changed.wait(lock, [&] { return thread_id != 0; });
    }

    std::vector<PROCESSENTRY32> records = walk();
    // Linux resolves /proc/<thread id> when asked for it by name but leaves it out of the
    // directory listing, so a thread could slip in if ids were probed instead of listed.
    EXPECT_EQ(find_record(records, thread_id), nullptr);
    const PROCESSENTRY32* own = find_record(records, GetCurrentProcessId());
    ASSERT_NE(own, nullptr);
    // The main thread and the worker; other threads may exist, hence no exact count.
    EXPECT_GE(own->cntThreads, 2u);

    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the worker cannot miss the change between testing its predicate
        // and going to sleep.
        done = true;
    }
    changed.notify_all();
    worker.join();
}

namespace {

// Long enough for a process to count as long running, not a fork that is
// about to exec.
void wait_until_settled() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

// Uses up, for the scope, every descriptor the process may open: the soft
// limit lowered to a little above the highest one open, and every number
// below it taken. The descriptors are closed and the limit put back after.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // Found by listing the descriptors open now. The listing's own descriptor is among them,
        // which can only make the result larger.
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = saved_;
        // The limit is one above the highest number that may be used. With 12 as the highest open
        // descriptor it becomes 20, so numbers up to 19 remain available. Staying close to those
        // in use keeps the loop below short.
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 8;
        setrlimit(RLIMIT_NOFILE, &lowered);
        // open returns the lowest free number, so gaps below the highest descriptor get filled
        // too. The loop ends at the first failure.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
        // Confirms that the loop ended because descriptors ran out and not because of some other
        // error, which would leave the test without its precondition.
        EXPECT_EQ(errno, EMFILE);
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : taken_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptors twice, and the second time they might belong to
    // something else.
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit saved_ {};
    std::vector<int> taken_;
};

// A child of the test that runs the test's own program until told to exec
// another, then runs that until the test ends it. Given a name it takes it
// first, so that only the executable tells the two programs apart.
class ExecOnCue {
public:
    // The child blocks on the pipe until exec_now writes a byte, so the test decides which
    // snapshots see it before the exec and which after.
    explicit ExecOnCue(std::filesystem::path program, const std::string& name = {}) : program_(std::move(program))
    {
        int go[2];
        // Close-on-exec keeps the pipe out of the new program.
        if (pipe2(go, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            // Both members still hold -1 here, and end() then has nothing to close, kill or wait
            // for.
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The kernel keeps at most 15 characters of this name, and cuts the name an exec sets
            // in the same way. Even a long name therefore reads the same before and after the
            // exec.
            if (!name.empty())
                prctl(PR_SET_NAME, name.c_str());
            char byte;
            (void)!read(go[0], &byte, 1);
            char seconds[] = "1000";
            char* argv[] = { const_cast<char*>(program_.c_str()), seconds, nullptr };
            execv(program_.c_str(), argv);
            // Reached only if execv failed. The child must not go on as a second copy of the test
            // program.
            _exit(127);
        }
        close(go[0]);
        // The child holds a copy of the write end too, so closing this one gives it no end of
        // file. That is why end() kills the child instead of relying on the close.
        cue_ = go[1];
    }
    ~ExecOnCue() { end(); }
    ExecOnCue(const ExecOnCue&) = delete;
    ExecOnCue& operator=(const ExecOnCue&) = delete;

    pid_t pid() const { return pid_; }
    std::string proc() const { return "/proc/" + std::to_string(pid_); }

    // Lets it exec, and returns once the kernel shows the new program.
    void exec_now()
    {
        (void)!write(cue_, "x", 1);
        // Leaves -1 behind, so end() does not close the number again after it may have been
        // reused.
        close(std::exchange(cue_, -1));
        // On a timeout the function returns quietly, and the caller's check of the name reports
        // the failure.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        // A link that cannot be read gives an empty path, which counts as not yet changed. The
        // comparison needs program_ to be spelled as the kernel shows it: absolute and with no
        // symbolic links.
        while (std::filesystem::read_symlink(proc() + "/exe", error) != program_ &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    // Ends it and reaps it.
    void end()
    {
        // Each member is set to -1 as it is released, so calling end() and then running the
        // destructor does the work once.
        if (cue_ >= 0)
            close(std::exchange(cue_, -1));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(std::exchange(pid_, -1), nullptr, 0);
        }
    }

private:
    std::filesystem::path program_;
    pid_t pid_ = -1;
    int cue_ = -1;
};

} // namespace

// Between snapshots a process may replace its program, as a fork does that
// execs: the next snapshot shows the new program's name.
TEST_F(ProcessSnapshot, ProcessThatExecsAfterBeingListedShowsItsNewName)
{
    std::string name = unique_name("vlt-exec-");
    ExecOnCue child(scratch.copy_probe(name));
    DWORD id = static_cast<DWORD>(child.pid());
    // Before the cue the child is a plain fork, so it runs the test's own executable and is listed
    // under that name.
    std::string own = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::vector<PROCESSENTRY32> first = walk();
    ASSERT_NE(find_record(first, id), nullptr);
    EXPECT_EQ(exe_name_of(*find_record(first, id)), u16(own));

    child.exec_now();
    // An exec keeps both the pid and the start time. A name remembered under those two alone would
    // still be the old one here.
    std::vector<PROCESSENTRY32> second = walk();
    const PROCESSENTRY32* record = find_record(second, id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(exe_name_of(*record), u16(name));
}

// Long after it started, a process may still replace its program: a wrapper
// that execs the real one, under the same name. The next snapshot shows the
// new program even when no other process started or ended meanwhile.
TEST_F(ProcessSnapshot, ProcessThatExecsLongAfterStartingShowsItsNewName)
{
    IN_OWN_PID_NAMESPACE();
    std::string name = unique_name("vlt-late-");
    // Passing the name makes the child's short name equal before and after the exec, so that name
    // cannot reveal the change.
    ExecOnCue child(scratch.copy_probe(name), name);
    DWORD id = static_cast<DWORD>(child.pid());
    std::string own = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    wait_until_settled();
    // This result is dropped on purpose: the next walk then meets processes that were already
    // listed after they had settled, the state in which remembered data is most likely to be used.
    walk_processes();
    std::optional<std::vector<PROCESSENTRY32>> before = walk_processes();
    ASSERT_TRUE(before && find_record(*before, id));
    EXPECT_EQ(exe_name_of(*find_record(*before, id)), u16(own));

    child.exec_now();
    std::optional<std::vector<PROCESSENTRY32>> after = walk_processes();
    ASSERT_TRUE(after && find_record(*after, id));
    EXPECT_EQ(exe_name_of(*find_record(*after, id)), u16(name)) << "the row still names the program it replaced";
}

// After a spell in which nothing changed, a process started or ended since
// is still seen at once.
TEST_F(ProcessSnapshot, ProcessStartedOrEndedAfterAQuietSpellIsSeen)
{
    IN_OWN_PID_NAMESPACE();
    ScratchDir scratch;
    std::filesystem::path probe = scratch.copy_probe(unique_name("vlt-quiet-"));
    // Held by pointer so that the test can end the process halfway through by destroying the
    // object.
    auto first = std::make_unique<ChildProcess>(probe);
    wait_until_settled();
    walk_processes();
    std::optional<std::vector<PROCESSENTRY32>> quiet = walk_processes();
    ASSERT_TRUE(quiet);
    EXPECT_NE(find_record(*quiet, static_cast<DWORD>(first->pid())), nullptr);

    // Started straight after a walk that found nothing new, with no settling time in between.
    ChildProcess second(probe);
    std::optional<std::vector<PROCESSENTRY32>> started = walk_processes();
    ASSERT_TRUE(started);
    EXPECT_NE(find_record(*started, static_cast<DWORD>(second.pid())), nullptr) << "a new process is missing";

    wait_until_settled();
    // Another unchanged walk, this time so that what follows it is an ending and not a start.
    walk_processes();
    DWORD ended = static_cast<DWORD>(first->pid());
    first.reset();
    std::optional<std::vector<PROCESSENTRY32>> after = walk_processes();
    ASSERT_TRUE(after);
    EXPECT_EQ(find_record(*after, ended), nullptr) << "an ended process is still listed";
    EXPECT_NE(find_record(*after, static_cast<DWORD>(second.pid())), nullptr);
}

// A process that ends while no other starts leaves the list, whether it had
// run for long or not.
TEST_F(ProcessSnapshot, ProcessEndedWhileNoOtherStartedLeavesTheList)
{
    IN_OWN_PID_NAMESPACE();
    ScratchDir scratch;
    std::filesystem::path probe = scratch.copy_probe(unique_name("vlt-known-"));
    // Outlasts the settling time, while the child called young is listed and ended well within it.
    // The loop below ends them in that order.
    auto old = std::make_unique<ChildProcess>(probe);
    wait_until_settled();
    walk_processes();
    auto young = std::make_unique<ChildProcess>(probe);
    walk_processes();

    // Pointers are used because a unique_ptr cannot be copied into the list.
    for (auto* ending : { &old, &young }) {
        DWORD ended = static_cast<DWORD>((*ending)->pid());
        ending->reset();
        std::optional<std::vector<PROCESSENTRY32>> after = walk_processes();
        ASSERT_TRUE(after);
        EXPECT_EQ(find_record(*after, ended), nullptr) << "an ended process is still listed";
        // In the first round young still runs and must stay listed. In the second it has just been
        // reset, so there is nothing left to look for.
        if (young) {
            EXPECT_NE(find_record(*after, static_cast<DWORD>(young->pid())), nullptr)
                << "a running process left the list";
        }
    }
}

// With no descriptor to spare a walk can read no process. Those it listed
// before stay listed, one that has ended still leaves (the listing of /proc
// says so), and one it has never seen fails the whole walk rather than
// going missing from it.
TEST_F(ProcessSnapshot, NoProcessVanishesWhileDescriptorsRunOut)
{
    IN_OWN_PID_NAMESPACE();
    std::filesystem::path probe = scratch.copy_probe(unique_name("vlt-short-"));
    ChildProcess staying(probe);
    auto ending = std::make_unique<ChildProcess>(probe);
    DWORD ended = static_cast<DWORD>(ending->pid());
    // Makes both children known while descriptors are still available. The walk below can then
    // keep one and drop the other without reading either.
    ASSERT_TRUE(walk_processes());
    ending.reset();
    {
        // The scope is limited to the walk and its checks, so the next child is started with
        // descriptors available again.
        DescriptorsUsedUp used_up;
        std::optional<std::vector<PROCESSENTRY32>> records = walk_processes();
        ASSERT_TRUE(records) << "the walk failed over processes it had seen before";
        EXPECT_NE(find_record(*records, static_cast<DWORD>(staying.pid())), nullptr) << "a running process vanished";
        EXPECT_NE(find_record(*records, GetCurrentProcessId()), nullptr) << "a running process vanished";
        EXPECT_EQ(find_record(*records, ended), nullptr) << "an ended process is still listed";
    }

    ChildProcess started(probe);
    {
        DescriptorsUsedUp used_up;
        SetLastError(0);
        // Called directly rather than through walk_processes, because the error code is part of
        // what is checked. The failure must come from taking the snapshot, before any record is
        // handed out.
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        EXPECT_EQ(snapshot, INVALID_HANDLE_VALUE) << "a process the walk could not read was left out";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        if (snapshot != INVALID_HANDLE_VALUE)
            CloseToolhelp32Snapshot(snapshot);
    }
    // With the descriptors back, the new process is read and listed, so the failed snapshot did no
    // lasting harm.
    std::optional<std::vector<PROCESSENTRY32>> records = walk_processes();
    ASSERT_TRUE(records);
    EXPECT_NE(find_record(*records, static_cast<DWORD>(started.pid())), nullptr);
    EXPECT_NE(find_record(*records, static_cast<DWORD>(staying.pid())), nullptr);
}

// When a process's main thread exits while another thread runs on, its stat
// line shows a zombie, but the process still runs, under its program's name.
TEST_F(ProcessSnapshot, ProcessWhoseMainThreadExitedWhileAnotherRunsIsListed)
{
    pid_t child = fork();
    if (child == 0) {
        pthread_t thread;
        pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
                for (;;)
                    pause();
            },
            nullptr);
        // The main thread alone, at once: no unwinding through the test.
        syscall(SYS_exit, 0);
    }
    ASSERT_GT(child, 0);
    // Kills and reaps the child from its destructor, so that a failing assertion, which returns
    // from the test early, does not leave it running.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper { child };
    // The main thread exits in its own time, so the test waits for it. State Z with at least two
    // threads sets this case apart from a process that has really ended.
    ASSERT_TRUE(eventually([&] {
        std::optional<platform::ProcStat> stat = platform::read_proc_stat(static_cast<uint32_t>(child));
        return stat && stat->state == 'Z' && stat->threads >= 2;
    })) << "the main thread did not exit";

    std::vector<PROCESSENTRY32> records = walk();
    const PROCESSENTRY32* record = find_record(records, static_cast<DWORD>(child));
    ASSERT_NE(record, nullptr) << "a running process whose main thread exited is missing";
    // The child was forked without an exec, so its program is the test's own.
    EXPECT_EQ(exe_name_of(*record), u16(std::filesystem::read_symlink("/proc/self/exe").filename().string()));
}

// The start times End checks a process against are those the newest snapshot
// listed, so the record never holds more than the machine runs.
TEST_F(ProcessSnapshot, StartTimeOfAProcessGoneFromTheListIsForgotten)
{
    IN_OWN_PID_NAMESPACE();
    auto child = std::make_unique<ChildProcess>(scratch.copy_probe(unique_name("vlt-forgotten-")));
    uint32_t pid = static_cast<uint32_t>(child->pid());
    walk();
    // Checked while the child is still listed; without this the final check would also pass if
    // nothing were ever recorded.
    EXPECT_TRUE(platform::remembered_start_time(pid));
    child.reset();
    // Taking a new snapshot is what drops the entry. The end of the process does not do it by
    // itself.
    walk();
    EXPECT_FALSE(platform::remembered_start_time(pid)) << "the record keeps a process no longer listed";
}

TEST_F(ProcessSnapshot, ListIsThatOfTheMomentItWasTaken)
{
    std::filesystem::path probe = scratch.copy_probe(unique_name("vlt-moment-"));
    ChildProcess before(probe);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // Started after the snapshot, and the other child is killed after it as well. A walk that read
    // live processes would get both answers below wrong.
    ChildProcess after(probe);
    before.kill_and_wait();

    bool saw_before = false;
    bool saw_after = false;
    PROCESSENTRY32 entry {};
    // The steps refuse a record whose size field is not filled in, so this precedes the first one.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        saw_before |= entry.th32ProcessID == static_cast<DWORD>(before.pid());
        saw_after |= entry.th32ProcessID == static_cast<DWORD>(after.pid());
    }
    // Read straight after the loop, to tell a walk that reached its end from one that broke off
    // with an error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(saw_before);
    EXPECT_FALSE(saw_after);
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
}

TEST_F(ProcessSnapshot, RecordOfWrongSizeRefusedAndLeftUnwritten)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // Zero, too small and too large are refused alike: a bigger buffer such as 1024 is not
    // accepted on the grounds that a record would fit in it.
    for (DWORD size : { 0u, 4u, 563u, 565u, 1024u }) {
        for (auto step : { &Process32First, &Process32Next }) {
            PROCESSENTRY32 entry;
            // A pattern unlike any real record makes even a partial write show up in the
            // comparison. The copy is taken after the size is set, so that field is compared as
            // well.
            memset(&entry, 0xA5, sizeof entry);
            entry.dwSize = size;
            PROCESSENTRY32 untouched = entry;
            SetLastError(0);
            EXPECT_FALSE(step(snapshot, &entry)) << "size " << size;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(memcmp(&entry, &untouched, sizeof entry), 0) << "size " << size;
        }
    }
    EXPECT_FALSE(Process32First(snapshot, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
}

TEST_F(ProcessSnapshot, OnlyProcessSnapshotsCanBeTaken)
{
    // The process flag is 2. The last two values contain it together with another bit, 2 | 4 being
    // 6, and are refused too, so the flags must match exactly rather than merely include it.
    for (DWORD flags : { 0u, 1u, 4u, 8u, 2u | 4u, 0x40000000u | 2u }) {
        SetLastError(0);
        EXPECT_EQ(CreateToolhelp32Snapshot(flags, 0), INVALID_HANDLE_VALUE) << "flags " << flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
}

TEST_F(ProcessSnapshot, ClosedSnapshotCanNoLongerBeWalked)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(snapshot));
    PROCESSENTRY32 entry {};
    // With a valid size set, the refusal below can only come from the handle.
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing by CloseHandle counts for this function as well, so a second close through the other
    // one is an error.
    EXPECT_FALSE(CloseToolhelp32Snapshot(snapshot));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ProcStatLine, NameWithSpacesAndParenthesesDoesNotShiftFields)
{
    // The name lies between the first opening and the last closing parenthesis, here "a) b (c)".
    // Stopping at the first closing one, or splitting at spaces, would shift the later fields, and
    // 17, 3 and 987654 would not be found as parent, thread count and start time.
    const char* line = "4242 (a) b (c)) S 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 3 0 987654 1000 10\n";
    std::optional<platform::ProcStat> stat = platform::parse_proc_stat(line);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "a) b (c)");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent_pid, 17u);
    EXPECT_EQ(stat->threads, 3u);
    EXPECT_EQ(stat->start_time, 987654u);
    EXPECT_FALSE(stat->kernel_thread);
    // Too few fields to reach the start time, so there is no result at all rather than a partly
    // filled one. The line above ends two fields after its start time and is still accepted.
    EXPECT_FALSE(platform::parse_proc_stat("4242 (cut short) S 1 2"));

    // Where the program lies (fields 26 to 28), which an exec moves.
    std::optional<platform::ProcStat> full = platform::parse_proc_stat(
        "7 (sh) S 1 7 7 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 500 2580480 300 18446744073709551615 "
        "94000000 94100000 140730000000 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->start_time, 500u);
    EXPECT_EQ(full->image[0], 94000000u);
    EXPECT_EQ(full->image[1], 94100000u);
    // This address does not fit in 32 bits, so it also checks that the fields are read at full
    // width.
    EXPECT_EQ(full->image[2], 140730000000u);

    // The kernel's own threads carry PF_KTHREAD (0x200000) in field 9.
    std::optional<platform::ProcStat> kworker = platform::parse_proc_stat(
        "95 (kworker/3:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 1 0 0 20 0 1 0 28 0 0 18446744073709551615\n");
    ASSERT_TRUE(kworker);
    // 69238880 is 0x4208060, which contains the 0x200000 bit. The flags of the two lines above,
    // 4194560 or 0x400100, do not.
    EXPECT_TRUE(kworker->kernel_thread);
    EXPECT_EQ(kworker->comm, "kworker/3:1-events");
}

TEST_F(ScriptedProcessSnapshot, ListsExactlyTheScriptInItsOrder)
{
    // The ids and names are in no sorted order and one name occurs twice, so sorting or merging
    // the entries would be noticed.
    platform::testing::script_processes({ { 30, u"zeta.exe" }, { 10, u"shell32.exe" }, { 20, u"alpha.exe" }, { 21, u"alpha.exe" } });
    std::vector<PROCESSENTRY32> records = walk();
    std::vector<std::pair<DWORD, std::u16string>> listed;
    for (const PROCESSENTRY32& record : records)
        listed.emplace_back(record.th32ProcessID, exe_name_of(record));
    std::vector<std::pair<DWORD, std::u16string>> expected { { 30, u"zeta.exe" }, { 10, u"shell32.exe" }, { 20, u"alpha.exe" }, { 21, u"alpha.exe" } };
    EXPECT_EQ(listed, expected);
}

TEST_F(ScriptedProcessSnapshot, LongNameCutTo259UnitsAndTerminated)
{
    std::u16string long_name(300, u'n');
    // 258 units plus a character that takes two make 260, one more than fits. A plain cut at 259
    // would keep the first half of the pair, so the name is expected to end at 258.
    std::u16string pair_at_the_cut = std::u16string(258, u'p') + u"\U0001F600";
    platform::testing::script_processes({ { 1, long_name }, { 2, pair_at_the_cut } });
    std::vector<PROCESSENTRY32> records = walk();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(exe_name_of(records[0]), long_name.substr(0, 259));
    // The cut never leaves half of a surrogate pair behind.
    EXPECT_EQ(exe_name_of(records[1]), pair_at_the_cut.substr(0, 258));
}

TEST_F(ScriptedProcessSnapshot, FailedWalkFailsFirstStepAndSnapshotStillCloses)
{
    platform::testing::fail_process_walk(true);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Unlike running out of descriptors, this forced failure does not stop the snapshot from being
    // taken. It appears at the first step.
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry {};
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(snapshot, &entry));
    // A step after the failed first one fails too, even though the record's size is valid.
    EXPECT_FALSE(Process32Next(snapshot, &entry));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));

    platform::testing::fail_process_walk(false);
    // Clearing the flag is enough to make walks succeed again, without a full reset.
    EXPECT_TRUE(walk_processes());
}
