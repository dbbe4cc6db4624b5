// The X server's socket names: a local server listens on the socket file
// /tmp/.X11-unix/XN and, on Linux, on the abstract name of the same bytes;
// clients reach it by either, the abstract one first where it answers.
#include "display/x11/x11_clients.h"

#include <algorithm>
#include <string_view>

namespace veltrane::platform::x11 {

namespace {

constexpr std::string_view kSocketFolder = "/tmp/.X11-unix/X";

bool is_display_socket_path(std::string_view path)
{
    if (!path.starts_with(kSocketFolder) || path.size() == kSocketFolder.size())
        return false;
    std::string_view number = path.substr(kSocketFolder.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<UnixServer> server_sockets(int connection_fd)
{
    std::optional<UnixServer> ours = server_of_connection(connection_fd);
    if (!ours)
        return {};
    std::vector<UnixServer> servers { *ours };
    // Clients that do not use abstract names (or live in another network
    // namespace) come in by the file. A connection of ours by the file means
    // the abstract name was not the server's when we connected, so it is not
    // taken the other way round.
    std::string_view name = ours->name;
    if (name.front() == '\0' && is_display_socket_path(name.substr(1))) {
        if (std::optional<UnixServer> file = server_at_path(std::string(name.substr(1))))
            servers.push_back(*file);
    }
    return servers;
}

} // namespace veltrane::platform::x11
