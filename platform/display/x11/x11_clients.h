// Which local processes are clients of the X display: those holding a
// connection to the server's socket, under either name the server listens on.
#pragma once

#include "process/unix_socket_peers.h"

#include <vector>

namespace veltrane::platform::x11 {

// The server's sockets, from our own connection to it (its file
// descriptor); empty when that is not a local socket whose server can be told.
std::vector<UnixServer> server_sockets(int connection_fd);

} // namespace veltrane::platform::x11
