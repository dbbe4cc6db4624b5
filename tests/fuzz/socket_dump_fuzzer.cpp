// Fuzzes the reader of the kernel's socket diagnostics: one datagram of a
// dump of connected unix sockets, its lengths and attributes as they come.
#include "process/unix_socket_peers.h"

#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The datagram is received into storage aligned for its headers; a
    // buffer of exactly its size lets the sanitizer see any read past it.
    std::vector<uint32_t> aligned((size + sizeof(uint32_t) - 1) / sizeof(uint32_t));
    if (size > 0)
        std::memcpy(aligned.data(), data, size);
    veltrane::platform::ConnectedSockets sockets;
    veltrane::platform::read_socket_dump_part(std::as_bytes(std::span(aligned)).first(size), sockets);
    return 0;
}
