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
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltrane::platform {

namespace {

// Path names are stored with their terminating NUL; abstract names are
// every byte given to bind(), NULs included.
std::string bound_name(std::string_view bytes)
{
    if (bytes.empty() || bytes.front() == '\0')
        return std::string(bytes);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

template <typename T>
T read_as(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The kernel's macros compare its unsigned lengths with the signed count
// they expect.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"

// Counted down in an int as the messages are, below.
void read_attributes(const rtattr* attribute, int left, ConnectedSocket& socket)
{
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const void* data = RTA_DATA(attribute);
        size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME) {
            socket.name = bound_name(std::string_view(static_cast<const char*>(data), size));
        } else if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof(uint32_t)) {
            socket.peer = read_as<uint32_t>(data);
        } else if (attribute->rta_type == UNIX_DIAG_VFS && size >= sizeof(unix_diag_vfs)) {
            auto vfs = read_as<unix_diag_vfs>(data);
            socket.file = SocketFile { vfs.udiag_vfs_dev, vfs.udiag_vfs_ino };
        }
    }
}

#pragma GCC diagnostic pop

// One datagram of the dump, read into buffer; nothing when it failed or
// did not fit.
std::optional<std::span<const std::byte>> receive_part(int netlink, std::span<std::byte> buffer)
{
    iovec part { buffer.data(), buffer.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t got;
    while ((got = recvmsg(netlink, &message, 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0 || (message.msg_flags & MSG_TRUNC))
        return std::nullopt;
    return buffer.first(static_cast<size_t>(got));
}

// Every unix socket of our network namespace in one of the states (TCP's
// numbering), by inode.
std::optional<ConnectedSockets> sockets_in_states(uint32_t states)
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
    // Larger than any batch the kernel sends at once, and aligned as its
    // headers are.
    std::vector<uint64_t> space(65536 / sizeof(uint64_t));
    std::span<std::byte> buffer = std::as_writable_bytes(std::span(space));
    ConnectedSockets sockets;
    for (;;) {
        std::optional<std::span<const std::byte>> reply = receive_part(netlink.get(), buffer);
        if (!reply)
            return std::nullopt;
        switch (read_socket_dump_part(*reply, sockets)) {
        case DumpPart::More:
            break;
        case DumpPart::Done:
            return sockets;
        case DumpPart::Failed:
            return std::nullopt;
        }
    }
}

// Every connected unix socket of our network namespace, by inode. A socket
// that accepted a connection is created in the connecting side's namespace,
// so both ends of every connection made from our namespace are here.
std::optional<ConnectedSockets> connected_sockets() { return sockets_in_states(1u << TCP_ESTABLISHED); }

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

bool accepted_by(const ConnectedSocket& end, const UnixServer& server)
{
    if (end.name != server.name)
        return false;
    return is_abstract(server.name) || (end.file && server.file && *end.file == *server.file);
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"

DumpPart read_socket_dump_part(std::span<const std::byte> reply, ConnectedSockets& sockets)
{
    if (reply.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        reinterpret_cast<uintptr_t>(reply.data()) % alignof(nlmsghdr) != 0)
        return DumpPart::Failed;
    // Counted down in an int, as the kernel's macros expect: a message whose
    // aligned length runs past the end leaves a negative count, which ends
    // the walk.
    int left = static_cast<int>(reply.size());
    for (auto* header = reinterpret_cast<const nlmsghdr*>(reply.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE)
            return DumpPart::Done;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) // NLMSG_ERROR, or not an answer to us
            return DumpPart::Failed;
        if (header->nlmsg_len < NLMSG_SPACE(sizeof(unix_diag_msg)))
            continue;
        auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
        auto* attributes =
            reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) + NLMSG_SPACE(sizeof *socket));
        read_attributes(attributes, static_cast<int>(header->nlmsg_len - NLMSG_SPACE(sizeof *socket)),
                        sockets[socket->udiag_ino]);
    }
    return DumpPart::More;
}

#pragma GCC diagnostic pop

std::optional<UnixServer> server_of_connection(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    std::optional<ConnectedSockets> table = connected_sockets();
    if (!table)
        return std::nullopt;
    auto ours = table->find(static_cast<uint32_t>(status.st_ino));
    if (ours == table->end())
        return std::nullopt;
    auto server_end = table->find(ours->second.peer);
    if (server_end == table->end() || server_end->second.name.empty())
        return std::nullopt;
    const ConnectedSocket& end = server_end->second;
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

bool holds_connection_to(uint32_t pid, std::span<const UnixServer> servers)
{
    std::optional<std::unordered_set<uint32_t>> held = sockets_of(pid);
    if (!held || held->empty() || servers.empty())
        return false;
    std::optional<ConnectedSockets> table = connected_sockets();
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

std::vector<UnixServer> listening_servers_of(uint32_t pid)
{
    std::optional<std::unordered_set<uint32_t>> held = sockets_of(pid);
    if (!held || held->empty())
        return {};
    std::optional<ConnectedSockets> table = sockets_in_states(1u << TCP_LISTEN);
    if (!table)
        return {};
    std::vector<UnixServer> servers;
    for (uint32_t inode : *held) {
        auto listening = table->find(inode);
        if (listening == table->end() || listening->second.name.empty())
            continue;
        const ConnectedSocket& record = listening->second;
        if (is_abstract(record.name) || record.file)
            servers.push_back(UnixServer { record.name, record.file });
    }
    return servers;
}

} // namespace veltrane::platform
