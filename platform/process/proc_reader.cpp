// Reading /proc: process ids, stat lines and executable names.
#include "process/proc_reader.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>

namespace veltrane::platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The kernel's mark for its own threads in the flags of /proc/PID/stat.
constexpr uint64_t kPfKthread = 0x00200000;

// "/proc/PID/entry" in a buffer of the caller's, without allocating.
struct ProcPath {
    ProcPath(uint32_t pid, const char* entry) { std::snprintf(text, sizeof text, "/proc/%u/%s", pid, entry); }
    char text[48];
};

// The kernel makes a /proc/PID/stat line in one go, so a read that leaves
// room in the buffer has all of it: no second read to see the end.
std::optional<std::string> read_small_file(const char* path)
{
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::string content;
    char buffer[2048];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        content.append(buffer, static_cast<size_t>(count));
        if (static_cast<size_t>(count) < sizeof buffer)
            return content;
    }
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

std::optional<std::vector<uint32_t>> list_process_ids()
{
    DirHandle dir(opendir("/proc"));
    if (!dir)
        return std::nullopt;
    std::vector<uint32_t> ids;
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (std::optional<uint32_t> pid = parse_number<uint32_t>(name))
            ids.push_back(*pid);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

UniqueFd open_proc_entry(uint32_t pid, const char* entry)
{
    return UniqueFd(::open(ProcPath(pid, entry).text, O_RDONLY | O_CLOEXEC));
}

std::optional<ProcStat> read_proc_stat_at(int fd)
{
    char line[2048];
    ssize_t count;
    do
        count = ::pread(fd, line, sizeof line, 0);
    while (count < 0 && errno == EINTR);
    // A line that fills the buffer is cut: the name never makes it that long.
    if (count <= 0 || static_cast<size_t>(count) == sizeof line)
        return std::nullopt;
    return parse_proc_stat(std::string_view(line, static_cast<size_t>(count)));
}

std::optional<ProcStat> read_proc_stat(uint32_t pid)
{
    std::optional<std::string> line = read_small_file(ProcPath(pid, "stat").text);
    if (!line)
        return std::nullopt;
    return parse_proc_stat(*line);
}

// readlink(2) at once: no lstat first, as std::filesystem would make.
std::optional<std::string> read_exe_name(uint32_t pid)
{
    char target[PATH_MAX];
    ssize_t length = ::readlink(ProcPath(pid, "exe").text, target, sizeof target);
    if (length <= 0)
        return std::nullopt;
    std::string name = exe_file_name(std::string_view(target, static_cast<size_t>(length)));
    if (name.empty())
        return std::nullopt;
    return name;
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
