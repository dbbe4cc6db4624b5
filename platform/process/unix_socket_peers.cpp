// Connected unix sockets from one sock_diag dump, and the sockets a process
// holds from its /proc/PID/fd links.
#include "process/unix_socket_peers.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltrane::platform {

namespace {

// What the dump says about one connected socket.
struct SocketRecord {
    uint32_t peer = 0; // the socket at the other end; 0 for none
    std::string name;
    std::optional<SocketFile> file;
};

using SocketTable = std::unordered_map<uint32_t, SocketRecord>;

// Path names are stored with their terminating NUL; abstract names are
// every byte given to bind(), NULs included.
std::string bound_name(std::string_view bytes)
{
    if (bytes.empty() || bytes.front() == '\0')
        return std::string(bytes);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

void read_attributes(const unix_diag_msg& message, size_t length, SocketRecord& record)
{
    auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(&message) + NLMSG_ALIGN(sizeof message));
    auto left = static_cast<unsigned int>(length - NLMSG_ALIGN(sizeof message));
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const char* data = static_cast<const char*>(RTA_DATA(attribute));
        size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME) {
            record.name = bound_name(std::string_view(data, size));
        } else if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof(uint32_t)) {
            record.peer = *reinterpret_cast<const uint32_t*>(data);
        } else if (attribute->rta_type == UNIX_DIAG_VFS && size >= sizeof(unix_diag_vfs)) {
            auto* vfs = reinterpret_cast<const unix_diag_vfs*>(data);
            record.file = SocketFile { vfs->udiag_vfs_dev, vfs->udiag_vfs_ino };
        }
    }
}

// Reads one batch of the dump into table. True when the dump is complete,
// false to read on; nothing when it failed.
std::optional<bool> read_batch(int netlink, std::vector<uint64_t>& space, SocketTable& table)
{
    char* buffer = reinterpret_cast<char*>(space.data());
    iovec part { buffer, space.size() * sizeof(uint64_t) };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t got;
    while ((got = recvmsg(netlink, &message, 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0 || (message.msg_flags & MSG_TRUNC))
        return std::nullopt;
    auto left = static_cast<unsigned int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE)
            return true;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) // NLMSG_ERROR, or not an answer to us
            return std::nullopt;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            continue;
        auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
        read_attributes(*socket, header->nlmsg_len - NLMSG_HDRLEN, table[socket->udiag_ino]);
    }
    return false;
}

// Every unix socket of our network namespace in one of the states (TCP's
// numbering), by inode.
std::optional<SocketTable> sockets_in_states(uint32_t states)
{
    UniqueFd netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid())
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req body;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = AF_UNIX;
    request.body.udiag_states = states;
    request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_VFS | UDIAG_SHOW_PEER;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return std::nullopt;
    // Larger than any batch the kernel sends at once.
    std::vector<uint64_t> space(65536 / sizeof(uint64_t));
    SocketTable table;
    for (;;) {
        std::optional<bool> done = read_batch(netlink.get(), space, table);
        if (!done)
            return std::nullopt;
        if (*done)
            return table;
    }
}

// Every connected unix socket of our network namespace, by inode. A socket
// that accepted a connection is created in the connecting side's namespace,
// so both ends of every connection made from our namespace are here.
std::optional<SocketTable> connected_sockets() { return sockets_in_states(1u << TCP_ESTABLISHED); }

// The socket inodes among the process's open files; nothing when they
// cannot be read.
std::optional<std::unordered_set<uint32_t>> sockets_of(uint32_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> files(opendir(folder.c_str()), closedir);
    if (!files)
        return std::nullopt;
    constexpr std::string_view kPrefix = "socket:[";
    std::unordered_set<uint32_t> sockets;
    while (dirent* entry = readdir(files.get())) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        ssize_t length = readlinkat(dirfd(files.get()), entry->d_name, target, sizeof target);
        std::string_view link(target, length > 0 ? static_cast<size_t>(length) : 0);
        if (!link.starts_with(kPrefix))
            continue;
        uint32_t inode = 0;
        auto [end, error] = std::from_chars(link.data() + kPrefix.size(), link.data() + link.size(), inode);
        if (error == std::errc() && end < link.data() + link.size() && *end == ']')
            sockets.insert(inode);
    }
    return sockets;
}

bool is_abstract(const std::string& name) { return !name.empty() && name.front() == '\0'; }

bool accepted_by(const SocketRecord& end, const UnixServer& server)
{
    if (end.name != server.name)
        return false;
    return is_abstract(server.name) || (end.file && server.file && *end.file == *server.file);
}

} // namespace

std::optional<UnixServer> server_of_connection(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    std::optional<SocketTable> table = connected_sockets();
    if (!table)
        return std::nullopt;
    auto ours = table->find(static_cast<uint32_t>(status.st_ino));
    if (ours == table->end())
        return std::nullopt;
    auto server_end = table->find(ours->second.peer);
    if (server_end == table->end() || server_end->second.name.empty())
        return std::nullopt;
    const SocketRecord& end = server_end->second;
    if (!is_abstract(end.name) && !end.file)
        return std::nullopt;
    return UnixServer { end.name, end.file };
}

std::optional<UnixServer> server_at_path(const std::string& path)
{
    struct stat status {};
    if (path.empty() || path.front() == '\0' || stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    // The kernel's device numbers keep the minor number in the low 20 bits.
    uint64_t device = (uint64_t { major(status.st_dev) } << 20) | minor(status.st_dev);
    return UnixServer { path, SocketFile { device, status.st_ino } };
}

std::vector<UnixServer> listening_servers_of(uint32_t pid)
{
    std::optional<std::unordered_set<uint32_t>> held = sockets_of(pid);
    if (!held || held->empty())
        return {};
    std::optional<SocketTable> table = sockets_in_states(1u << TCP_LISTEN);
    if (!table)
        return {};
    std::vector<UnixServer> servers;
    for (uint32_t inode : *held) {
        auto listening = table->find(inode);
        if (listening == table->end() || listening->second.name.empty())
            continue;
        const SocketRecord& record = listening->second;
        if (is_abstract(record.name) || record.file)
            servers.push_back(UnixServer { record.name, record.file });
    }
    return servers;
}

bool holds_connection_to(uint32_t pid, std::span<const UnixServer> servers)
{
    std::optional<std::unordered_set<uint32_t>> held = sockets_of(pid);
    if (!held || held->empty() || servers.empty())
        return false;
    std::optional<SocketTable> table = connected_sockets();
    if (!table)
        return false;
    for (uint32_t inode : *held) {
        auto ours = table->find(inode);
        if (ours == table->end() || !ours->second.peer)
            continue;
        auto other = table->find(ours->second.peer);
        if (other == table->end())
            continue;
        for (const UnixServer& server : servers) {
            if (accepted_by(other->second, server))
                return true;
        }
    }
    return false;
}

} // namespace veltrane::platform
