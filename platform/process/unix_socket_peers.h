// Whether a process holds a connection to a unix socket server: the kernel's
// socket diagnostics (one sock_diag dump) say where each connected socket
// leads, and /proc/PID/fd says which sockets the process holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrane::platform {

// The file a socket was bound to, as the kernel numbers it (its device in
// the kernel's own encoding, not stat's).
struct SocketFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const SocketFile&, const SocketFile&) = default;
};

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

// The sockets the process listens on, as their connections show them;
// empty when its files are not ours to read.
std::vector<UnixServer> listening_servers_of(uint32_t pid);

// Whether the process holds a socket connected to one of the servers. False
// as well when that cannot be found out: its files are not ours to read, or
// the kernel's socket diagnostics are not available.
bool holds_connection_to(uint32_t pid, std::span<const UnixServer> servers);

} // namespace veltrane::platform
