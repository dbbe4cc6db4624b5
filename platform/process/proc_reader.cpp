// Reading /proc: process ids, stat lines and executable names.
#include "process/proc_reader.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <filesystem>
#include <memory>

namespace veltrane::platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string proc_path(uint32_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<std::string> read_small_file(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::string content;
    char buffer[1024];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return content;
        content.append(buffer, static_cast<size_t>(count));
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

std::vector<std::string_view> split_fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(" \n", position);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \n", start);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back(text.substr(start, end - start));
        position = end;
    }
    return fields;
}

} // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line)
{
    size_t open = line.find('(');
    size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;

    // Field 3 (state) is the first after the name; field N sits at N - 3.
    std::vector<std::string_view> fields = split_fields(line.substr(close + 1));
    if (fields.size() < 20 || fields[0].empty())
        return std::nullopt;
    std::optional<uint32_t> parent = parse_number<uint32_t>(fields[1]);
    std::optional<uint32_t> threads = parse_number<uint32_t>(fields[17]);
    std::optional<uint64_t> start = parse_number<uint64_t>(fields[19]);
    if (!parent || !threads || !start)
        return std::nullopt;

    ProcStat stat;
    stat.comm = std::string(line.substr(open + 1, close - open - 1));
    stat.state = fields[0][0];
    stat.parent_pid = *parent;
    stat.threads = *threads;
    stat.start_time = *start;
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

std::optional<ProcStat> read_proc_stat(uint32_t pid)
{
    std::optional<std::string> line = read_small_file(proc_path(pid, "stat"));
    if (!line)
        return std::nullopt;
    return parse_proc_stat(*line);
}

std::optional<std::string> read_exe_name(uint32_t pid)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(proc_path(pid, "exe"), error);
    if (error)
        return std::nullopt;
    std::string name = exe_file_name(target.native());
    if (name.empty())
        return std::nullopt;
    return name;
}

std::string exe_file_name(std::string_view link_target)
{
    constexpr std::string_view kDeleted = " (deleted)";
    if (link_target.size() > kDeleted.size() && link_target.substr(link_target.size() - kDeleted.size()) == kDeleted)
        link_target.remove_suffix(kDeleted.size());
    size_t slash = link_target.rfind('/');
    if (slash != std::string_view::npos)
        link_target.remove_prefix(slash + 1);
    return std::string(link_target);
}

} // namespace veltrane::platform
