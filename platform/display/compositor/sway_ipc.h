// A connection to sway's IPC socket: messages framed as "i3-ipc", a length
// and a type, in the machine's byte order. A compositor that does not
// answer in time is taken for one that will not.
#pragma once

#include "base/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::platform::sway {

enum class Message : uint32_t {
    RunCommand = 0,
    Subscribe = 2,
    GetTree = 4,
};
// Events come with the top bit of their type set; this is a window's.
constexpr uint32_t kWindowEvent = 0x80000003;

struct Reply {
    uint32_t type = 0;
    std::string payload;
};

class Connection {
public:
    // Connects to the socket at path; an invalid connection when it cannot.
    static Connection open(const std::string& path);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The process that listens on the socket, by the kernel's word.
    std::optional<pid_t> peer_pid() const;

    // Sends a message and waits for its answer, passing over events.
    std::optional<std::string> ask(Message type, const std::string& payload);
    // One message already waiting or arriving within timeout.
    std::optional<Reply> receive(std::chrono::milliseconds timeout);

private:
    bool send(Message type, const std::string& payload);
    bool read_exactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline);

    UniqueFd fd_;
};

// The process at the other end of a connected unix socket, by the kernel's word.
std::optional<pid_t> peer_pid_of(int fd);

} // namespace veltrane::platform::sway
