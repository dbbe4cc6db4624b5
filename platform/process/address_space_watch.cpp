// Two ways to ask. The long question reads the first entry, that of address
// 0, which is never mapped: eight bytes while the address space is in use,
// nothing once it is not; the kernel walks the page tables for it, over a
// microsecond. The short question reads one byte: the kernel takes hold of
// the address space before it checks the size, so it refuses the odd size
// (EINVAL) while there is one to hold and gives nothing once there is not,
// and walks nothing, in a fifth of the time. That order is the kernel's own
// business, so the short question is asked only after this kernel was seen
// to answer it so, about an address space known to be gone and about our own.
#include "process/address_space_watch.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

namespace veltrane::platform {

namespace {

enum class ShortQuestion { Unknown, Answered, Unreliable };

std::atomic<ShortQuestion> g_short_question { ShortQuestion::Unknown };

ssize_t read_first_entry(int pagemap, size_t size)
{
    uint64_t entry;
    ssize_t count;
    do
        count = ::pread(pagemap, &entry, size, 0);
    while (count < 0 && errno == EINTR);
    return count;
}

bool refuses_odd_size(int pagemap) { return read_first_entry(pagemap, 1) < 0 && errno == EINVAL; }

// An address space known to be gone: that of a child made for the purpose,
// which ends once its pagemap is open. It shares our descriptor table, so
// that making it copies none of the thousands of descriptors the watches
// hold, and it makes only system calls: it is a copy of a process with
// threads, whose locks another thread may hold.
ShortQuestion ask_about_gone_and_own()
{
    UniqueFd own(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    int ends[2];
    if (!own.valid() || ::pipe2(ends, O_CLOEXEC) != 0)
        return ShortQuestion::Unreliable;
    UniqueFd release_end(ends[0]);
    UniqueFd release(ends[1]);
    long child = ::syscall(SYS_clone, CLONE_FILES | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0) {
        char byte;
        ::syscall(SYS_read, ends[0], &byte, 1);
        ::syscall(SYS_exit_group, 0);
    }
    if (child < 0)
        return ShortQuestion::Unreliable;
    UniqueFd gone(::open(("/proc/" + std::to_string(child) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC));
    char byte = 0;
    (void)!::write(release.get(), &byte, 1);
    while (::waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {}
    if (!gone.valid())
        return ShortQuestion::Unreliable;
    bool answered = read_first_entry(gone.get(), 1) == 0 && refuses_odd_size(own.get());
    return answered ? ShortQuestion::Answered : ShortQuestion::Unreliable;
}

} // namespace

bool address_space_in_use(int pagemap)
{
    if (g_short_question.load(std::memory_order_relaxed) == ShortQuestion::Answered) {
        ssize_t count = read_first_entry(pagemap, 1);
        if (count < 0 && errno == EINVAL)
            return true;
        if (count == 0)
            return false;
        // Any other answer: the long question settles it.
    }
    return read_first_entry(pagemap, sizeof(uint64_t)) == sizeof(uint64_t);
}

bool learn_short_question()
{
    if (g_short_question.load() == ShortQuestion::Unknown) {
        static std::mutex learning;
        std::lock_guard lock(learning);
        if (g_short_question.load() == ShortQuestion::Unknown)
            g_short_question.store(ask_about_gone_and_own());
    }
    return g_short_question.load() == ShortQuestion::Answered;
}

} // namespace veltrane::platform
