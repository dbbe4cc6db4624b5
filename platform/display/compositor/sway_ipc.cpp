// Sway's IPC framing over a unix stream socket.
#include "display/compositor/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace veltrane::platform::sway {

namespace {

// Exchanges framed messages with sway over one unix stream socket. ask sends a request and calls
// receive until an answer of the same type comes or its time is up; receive waits for a message to
// begin, checks its header and reads the rest through read_exactly. They share one descriptor, and
// a failure that could leave the stream out of step closes it, so that valid() turns false and the
// caller has to open a new connection.
constexpr char kMagic[] = { 'i', '3', '-', 'i', 'p', 'c' };
// 6 + 2 * 4 = 14 bytes. kMagic is a list of characters, so its size includes no terminating zero.
constexpr size_t kHeaderSize = sizeof kMagic + 2 * sizeof(uint32_t);
// A tree of a few hundred windows is a few hundred kilobytes; an answer
// claiming more than this is no answer.
constexpr uint32_t kLargestPayload = 64u << 20;
// How long the compositor has to answer one request.
constexpr auto kAnswerTime = std::chrono::seconds(2);

} // namespace

Connection Connection::open(const std::string& path)
{
    Connection connection;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, since the zeroed address must keep one
    // byte as terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return connection;
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return connection;
    connection.fd_ = std::move(fd);
    return connection;
}

std::optional<pid_t> peer_pid_of(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel reports pid 0 for a peer outside our pid namespace, which names no process we
    // could look up.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return credentials.pid;
}

std::optional<pid_t> Connection::peer_pid() const { return valid() ? peer_pid_of(fd_.get()) : std::nullopt; }

bool Connection::send(Message type, const std::string& payload)
{
    // Subscribing with ["window"] gives 6 bytes of magic, length 10, type 2 and the 10 payload
    // bytes, 24 in all. The length counts the payload alone.
    std::string message(kMagic, sizeof kMagic);
    auto length = static_cast<uint32_t>(payload.size());
    auto code = static_cast<uint32_t>(type);
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&code), sizeof code);
    message += payload;
    size_t sent = 0;
    while (sent < message.size()) {
        // The kernel may take only part of the message, so the loop goes on from sent.
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
        // program.
        ssize_t wrote = ::send(fd_.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        sent += static_cast<size_t>(wrote);
    }
    return true;
}

bool Connection::read_exactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    size_t got = 0;
    while (got < size) {
        // Worked out anew each round, so data that trickles in cannot stretch the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { fd_.get(), POLLIN, 0 };
        // A negative timeout would make poll wait forever. At 0 it still accepts bytes that are
        // already there.
        int polled = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        ssize_t read = ::recv(fd_.get(), data + got, size - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        got += static_cast<size_t>(read);
    }
    return true;
}

std::optional<Reply> Connection::receive(std::chrono::milliseconds timeout)
{
    if (!valid())
        return std::nullopt;
    pollfd ready { fd_.get(), POLLIN, 0 };
    // Silence here leaves the connection open, since no message has been started; the failures
    // below close it.
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // Once a message has begun, the rest of it comes at once; a compositor
    // that stops in the middle has broken the connection.
    auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    char header[kHeaderSize];
    uint32_t length = 0;
    Reply reply;
    if (!read_exactly(header, sizeof header, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        fd_.reset();
        return std::nullopt;
    }
    std::memcpy(&length, header + sizeof kMagic, sizeof length);
    std::memcpy(&reply.type, header + sizeof kMagic + sizeof length, sizeof reply.type);
    // Checked before the resize, so that a bad length cannot ask for up to 4 GiB of memory.
    if (length > kLargestPayload) {
        fd_.reset();
        return std::nullopt;
    }
    reply.payload.resize(length);
    if (!read_exactly(reply.payload.data(), length, deadline)) {
        fd_.reset();
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> Connection::ask(Message type, const std::string& payload)
{
    // A failed send may have left half a message in the stream, so the connection cannot be used
    // again.
    if (!valid() || !send(type, payload)) {
        fd_.reset();
        return std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
        // The events passed over share this one deadline, so a steady stream of them cannot keep
        // ask waiting.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        std::optional<Reply> reply = receive(left);
        if (!reply)
            break;
        // An event's type has its top bit set and so equals no request's type: 0x80000003 is
        // passed over while waiting for 4.
        if (reply->type == static_cast<uint32_t>(type))
            return std::move(reply->payload);
    }
    // An answer that never came may still come, and would be taken for the
    // next request's.
    fd_.reset();
    return std::nullopt;
}

} // namespace veltrane::platform::sway
