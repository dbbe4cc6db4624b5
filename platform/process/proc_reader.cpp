// Reading /proc: process ids, stat lines and executable names.
#include "process/proc_reader.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>

namespace veltrane::platform {

namespace {

// The kernel's mark for its own threads in the flags of /proc/PID/stat.
constexpr uint64_t kPfKthread = 0x00200000;

// "PID/entry" (or "PID/task/TID/entry"), relative to a /proc directory,
// in a buffer of the caller's, without allocating.
struct ProcPath {
    ProcPath(uint32_t pid, const char* entry, uint32_t thread = 0)
    {
        char* end = std::to_chars(text, text + 16, pid).ptr;
        if (thread != 0) {
            end = std::copy_n("/task/", 6, end);
            end = std::to_chars(end, end + 16, thread).ptr;
        }
        *end++ = '/';
        while (*entry && end < text + sizeof text - 1)
            *end++ = *entry++;
        *end = 0;
    }
    char text[64];
};

// The directory at path, relative to the directory open at fd, opened for
// listing.
Result<DirHandle, int> open_listing(int fd, const char* path)
{
    int listed = ::openat(fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return Unexpected { errno };
    DirHandle dir(fdopendir(listed));
    if (!dir) {
        int error = errno;
        ::close(listed);
        return Unexpected { error };
    }
    return dir;
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text)
{
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The fields after the name, one at a time.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next()
    {
        size_t start = text_.find_first_not_of(" \n", position_);
        if (start == std::string_view::npos)
            return std::nullopt;
        size_t end = text_.find_first_of(" \n", start);
        if (end == std::string_view::npos)
            end = text_.size();
        position_ = end;
        return text_.substr(start, end - start);
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

} // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line)
{
    size_t open = line.find('(');
    size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;

    // Field 3 (state) is the first after the name.
    FieldCursor cursor(line.substr(close + 1));
    std::string_view state, parent, flags, threads, start;
    for (int field = 3; field <= 22; ++field) {
        std::optional<std::string_view> text = cursor.next();
        if (!text)
            return std::nullopt;
        switch (field) {
        case 3: state = *text; break;
        case 4: parent = *text; break;
        case 9: flags = *text; break;
        case 20: threads = *text; break;
        case 22: start = *text; break;
        default: break;
        }
    }
    // Fields 26 to 28 (start and end of code, start of stack), when there.
    uint64_t image[3] = {};
    for (int field = 23; field <= 28; ++field) {
        std::optional<std::string_view> text = cursor.next();
        if (!text)
            break;
        if (field >= 26)
            image[field - 26] = parse_number<uint64_t>(*text).value_or(0);
    }
    std::optional<uint32_t> parent_pid = parse_number<uint32_t>(parent);
    std::optional<uint64_t> flag_bits = parse_number<uint64_t>(flags);
    std::optional<uint32_t> thread_count = parse_number<uint32_t>(threads);
    std::optional<uint64_t> start_time = parse_number<uint64_t>(start);
    if (!parent_pid || !flag_bits || !thread_count || !start_time)
        return std::nullopt;

    ProcStat stat;
    stat.comm = std::string(line.substr(open + 1, close - open - 1));
    stat.state = state[0];
    stat.parent_pid = *parent_pid;
    stat.threads = *thread_count;
    stat.start_time = *start_time;
    stat.kernel_thread = (*flag_bits & kPfKthread) != 0;
    std::copy(std::begin(image), std::end(image), stat.image);
    return stat;
}

bool is_gone_error(int error) { return error == ENOENT || error == ESRCH; }

Result<ProcDirectory, int> ProcDirectory::open()
{
    Result<DirHandle, int> dir = open_listing(AT_FDCWD, "/proc");
    if (!dir)
        return Unexpected { dir.error() };
    return ProcDirectory(std::move(dir.value()));
}

Result<std::vector<uint32_t>, int> ProcDirectory::process_ids()
{
    rewinddir(dir_.get());
    std::vector<uint32_t> ids;
    errno = 0;
    while (dirent* entry = readdir(dir_.get())) {
        std::string_view name(entry->d_name);
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (std::optional<uint32_t> pid = parse_number<uint32_t>(name))
                ids.push_back(*pid);
        }
        errno = 0;
    }
    if (errno != 0)
        return Unexpected { errno };
    // The kernel lists them by id already: the sort only makes sure.
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(ids.begin(), ids.end());
    return ids;
}

Result<ProcStat, int> read_proc_stat_at(int proc_dir, uint32_t pid)
{
    int fd;
    do
        fd = ::openat(proc_dir, ProcPath(pid, "stat").text, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Unexpected { errno };
    UniqueFd stat_file(fd);
    // The kernel makes the line in one go, so a read that leaves room in the
    // buffer has all of it; one that fills it was cut (no name is that long).
    char line[2048];
    ssize_t count;
    do
        count = ::read(fd, line, sizeof line);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return Unexpected { errno };
    if (count == 0 || static_cast<size_t>(count) == sizeof line)
        return Unexpected { EIO };
    std::optional<ProcStat> stat = parse_proc_stat(std::string_view(line, static_cast<size_t>(count)));
    if (!stat)
        return Unexpected { EIO };
    return std::move(*stat);
}

std::optional<ProcStat> read_proc_stat(uint32_t pid)
{
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid())
        return std::nullopt;
    Result<ProcStat, int> stat = read_proc_stat_at(proc.get(), pid);
    if (!stat)
        return std::nullopt;
    return std::move(stat.value());
}

namespace {

// readlinkat(2) at once: no lstat first, as std::filesystem would make.
Result<std::string, int> read_exe_link(int proc_dir, const ProcPath& path)
{
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(proc_dir, path.text, target, sizeof target);
    if (length < 0)
        return Unexpected { errno };
    return exe_file_name(std::string_view(target, static_cast<size_t>(length)));
}

} // namespace

Result<std::string, int> read_exe_name_at(int proc_dir, uint32_t pid)
{
    return read_exe_link(proc_dir, ProcPath(pid, "exe"));
}

Result<std::string, int> read_thread_exe_name_at(int proc_dir, uint32_t pid)
{
    Result<DirHandle, int> tasks = open_listing(proc_dir, ProcPath(pid, "task").text);
    if (!tasks)
        return Unexpected { tasks.error() };
    int error = ENOENT;
    while (dirent* entry = readdir(tasks.value().get())) {
        std::optional<uint32_t> thread = parse_number<uint32_t>(entry->d_name);
        if (!thread || *thread == pid)
            continue;
        Result<std::string, int> name = read_exe_link(proc_dir, ProcPath(pid, "exe", *thread));
        if (name)
            return name;
        error = name.error();
    }
    return Unexpected { error };
}

uint64_t ticks_per_second()
{
    static const uint64_t ticks = static_cast<uint64_t>(std::max(1L, sysconf(_SC_CLK_TCK)));
    return ticks;
}

uint64_t ticks_since_boot()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * ticks_per_second() +
           static_cast<uint64_t>(now.tv_nsec) * ticks_per_second() / 1000000000u;
}

std::string exe_file_name(std::string_view link_target)
{
    // A program run from memory ("/memfd:NAME (deleted)") has no file name;
    // the caller falls back to the name the kernel keeps.
    if (!link_target.starts_with('/') || link_target.starts_with("/memfd:"))
        return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (link_target.size() > kDeleted.size() && link_target.substr(link_target.size() - kDeleted.size()) == kDeleted)
        link_target.remove_suffix(kDeleted.size());
    size_t slash = link_target.rfind('/');
    if (slash != std::string_view::npos)
        link_target.remove_prefix(slash + 1);
    return std::string(link_target);
}

} // namespace veltrane::platform
