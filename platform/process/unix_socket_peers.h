// Whether a process holds a connection to a unix socket server: the kernel's
// socket diagnostics (one sock_diag dump) say where each connected socket
// leads, and /proc/PID/fd says which sockets the process holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane::platform {

// The file a socket was bound to, as the kernel numbers it (its device in
// the kernel's own encoding, not stat's).
struct SocketFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const SocketFile&, const SocketFile&) = default;
};

// What the kernel's socket diagnostics say about one connected socket.
struct ConnectedSocket {
    uint32_t peer = 0; // the socket at the other end; 0 for none
    std::string name;  // the name it was bound to, as in UnixServer
    std::optional<SocketFile> file;
};
using ConnectedSockets = std::unordered_map<uint32_t, ConnectedSocket>; // by inode

enum class DumpPart { More, Done, Failed };

// Reads one datagram of a dump of connected unix sockets into sockets: Done
// when it ends the dump, Failed when it reports an error or is not such a
// dump (or does not start aligned as a netlink header). Whatever its lengths
// claim, nothing past reply is read.
DumpPart read_socket_dump_part(std::span<const std::byte> reply, ConnectedSockets& sockets);

// A listening socket as the connections it accepted show it: they carry
// its name and, for a name in the file system, the file it was bound to, so
// that the same path in another mount namespace is told apart.
struct UnixServer {
    std::string name; // as bound, without a trailing NUL; an abstract name starts with NUL
    std::optional<SocketFile> file; // always there for a name in the file system
};

// The server that our connected unix socket fd leads to; nothing when fd is
// not one or the kernel's socket diagnostics cannot be read.
std::optional<UnixServer> server_of_connection(int fd);

// The server listening on the socket file at path, as its connections show
// it; nothing when there is no socket file there.
std::optional<UnixServer> server_at_path(const std::string& path);

// Whether the process holds a socket connected to one of the servers. False
// as well when that cannot be found out: its files are not ours to read, or
// the kernel's socket diagnostics are not available.
bool holds_connection_to(uint32_t pid, std::span<const UnixServer> servers);

// The sockets the process listens on, as their connections show them;
// empty when its files are not ours to read.
std::vector<UnixServer> listening_servers_of(uint32_t pid);

} // namespace veltrane::platform
