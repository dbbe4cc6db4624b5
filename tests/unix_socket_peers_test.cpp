// Telling whether a process holds a connection to a unix socket server, on
// servers, connections and children of the test's own.
#include "process/unix_socket_peers.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace veltrane::platform;
using namespace veltrane::tests;

namespace {

// Asks the peer lookup about real kernel sockets first, then feeds its dump reader hand-built
// bytes. Server keeps the listener and both ends of its connections in the test process, so
// getpid() is usually the process asked about; one case forks a child that keeps an inherited
// copy. The parameterised cases run once on a socket file and once on an abstract name. The
// address length built here counts just the bytes of the name, because an abstract name ends where
// the length says and a NUL counted in would become part of it.
sockaddr_un address_of(const std::string& name, socklen_t& length)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return address;
}

// A listening socket bound to a name (abstract when it starts with NUL) and
// the connections made to it, all closed with the object.
class Server {
public:
    explicit Server(std::string name) : name_(std::move(name))
    {
        // Close-on-exec on the sockets made here means a forked child that starts another program
        // keeps none of them, except a copy it duplicates on purpose.
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        sockaddr_un address = address_of(name_, length);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        EXPECT_EQ(listen(listener_, 8), 0);
    }
    // Closes descriptors only. A socket file stays at its path, and a second bind() there fails
    // until the file is unlinked.
    ~Server()
    {
        for (int fd : fds_)
            close(fd);
        close(listener_);
    }
    // A copy would close the same descriptors a second time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A connection of ours, accepted as a server accepts its clients.
    int connect_client()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        sockaddr_un address = address_of(name_, length);
        // A stream connect() completes once the connection is queued on the listener, so a single
        // thread can connect first and accept afterwards.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        // Both ends go into fds_, so the returned descriptor still belongs to the Server; a test
        // that wants it closed early goes through close_connection().
        fds_.push_back(fd);
        fds_.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        return fd;
    }

    // Forgets the descriptor before closing it, or the destructor would close that number again,
    // perhaps after it was given to something else. The accepted end stays open.
    void close_connection(int fd)
    {
        std::erase(fds_, fd);
        close(fd);
    }

    // An abstract name has no file, so the name alone identifies the server. For a path the file
    // is looked up at the moment of the call, so the answer describes whatever is bound there now.
    // A failed lookup is reported and yields an empty UnixServer.
    UnixServer identity() const
    {
        if (name_.front() == '\0')
            return UnixServer { name_, std::nullopt };
        std::optional<UnixServer> at_path = server_at_path(name_);
        EXPECT_TRUE(at_path);
        return at_path.value_or(UnixServer {});
    }

private:
    std::string name_;
    int listener_ = -1;
    std::vector<int> fds_;
};

// The NUL is built as a one-character string because a literal beginning with it would convert to
// an empty std::string.
std::string abstract_name() { return std::string(1, '\0') + unique_name("vlt-peers-"); }

class UnixSocketPeers : public ::testing::TestWithParam<bool> {
protected:
    // A socket file in the scratch folder, or an abstract name, as the case says.
    std::string server_name() { return GetParam() ? abstract_name() : (scratch_.path() / unique_name("sock-")).string(); }

    static bool holds(pid_t pid, const UnixServer& server)
    {
        // The span views the caller's single server and is used only during the call.
        return holds_connection_to(static_cast<uint32_t>(pid), std::span<const UnixServer>(&server, 1));
    }

    // A fixture member outlives the Server objects local to a test body, so the folder is still
    // there when they close.
    ScratchDir scratch_;
};

TEST_P(UnixSocketPeers, AProcessHoldsAConnectionExactlyWhileItHasASocketLeadingToTheServer)
{
    Server server(server_name());
    Server other(server_name());
    EXPECT_FALSE(holds(getpid(), server.identity())) << "before connecting";
    int fd = server.connect_client();
    EXPECT_TRUE(holds(getpid(), server.identity()));
    EXPECT_FALSE(holds(getpid(), other.identity())) << "a connection to another server counts for it";
    // The accepted end is still open in this process, so the answer below also shows that a
    // server-side end whose client has gone does not count.
    server.close_connection(fd);
    EXPECT_FALSE(holds(getpid(), server.identity())) << "after closing";
}

TEST_P(UnixSocketPeers, AChildHoldsTheConnectionItInheritedAfterTheConnectingProcessLetItGo)
{
    Server server(server_name());
    int fd = server.connect_client();
    int ready[2];
    // The pipe tells when the child has started its program: its write end closes on exec,
    // together with the inherited copies of the sockets.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        // The connection without close-on-exec, so that sleep keeps it.
        (void)!dup(fd);
        close(ready[0]);
        execl("/bin/sleep", "sleep", "1000", nullptr);
        _exit(127);
    }
    // The parent has to drop its own write end, or the read below would never reach end of file.
    close(ready[1]);
    char ignored;
    (void)!read(ready[0], &ignored, 1); // closes on exec
    close(ready[0]);
    // The child's duplicate refers to the same socket, so the connection survives this close and
    // only the holder changes.
    server.close_connection(fd);
    EXPECT_TRUE(holds(child, server.identity()));
    EXPECT_FALSE(holds(getpid(), server.identity()));
    kill(child, SIGKILL);
    // Reaping comes before the last check so that the id does not even name a zombie.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(holds(child, server.identity())) << "a process that is gone";
}

// A compositor's listeners, read from its files, are where its clients'
// connections lead, whatever the name.
TEST_P(UnixSocketPeers, TheSocketsAProcessListensOnAreTheServersItsClientsReach)
{
    Server server(server_name());
    std::vector<UnixServer> listening = listening_servers_of(static_cast<uint32_t>(getpid()));
    UnixServer identity = server.identity();
    // Name and file must both agree; a matching path alone could belong to a server that was bound
    // there earlier.
    auto same = [&](const UnixServer& found) { return found.name == identity.name && found.file == identity.file; };
    // The process may listen on other sockets too, so the server only has to be among those found.
    EXPECT_TRUE(std::any_of(listening.begin(), listening.end(), same)) << listening.size() << " listeners";
    server.connect_client();
    EXPECT_TRUE(holds_connection_to(static_cast<uint32_t>(getpid()), listening));
}

// The parameter is true for an abstract name, and the suffix makes a failing case say which kind
// it was.
INSTANTIATE_TEST_SUITE_P(ByName, UnixSocketPeers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Abstract" : "SocketFile"; });

TEST(UnixSocketServers, OurConnectionNamesItsServerAsTheSocketFileDoes)
{
    ScratchDir scratch;
    std::string path = (scratch.path() / "server").string();
    Server server(path);
    int fd = server.connect_client();
    std::optional<UnixServer> seen = server_of_connection(fd);
    std::optional<UnixServer> at_path = server_at_path(path);
    // Stops here on failure, since both optionals are dereferenced next.
    ASSERT_TRUE(seen && at_path);
    EXPECT_EQ(seen->name, path);
    EXPECT_EQ(seen->file, at_path->file) << "the file as the kernel's socket table and stat() number it";

    std::string abstract = abstract_name();
    Server hidden(abstract);
    std::optional<UnixServer> seen_abstract = server_of_connection(hidden.connect_client());
    ASSERT_TRUE(seen_abstract);
    EXPECT_EQ(seen_abstract->name, abstract);
    EXPECT_FALSE(server_of_connection(STDIN_FILENO)) << "not a socket";
}

// Another server on the same path (a new one after the first's file was
// removed, or one in another mount namespace) is not the one we reached.
TEST(UnixSocketServers, ASocketFileBoundAgainAtTheSamePathIsAnotherServer)
{
    ScratchDir scratch;
    std::string path = (scratch.path() / "server").string();
    // The first server is kept open throughout: its connection must stay alive, and its bound
    // inode stays in use, so the new file cannot be given the same number.
    auto first = std::make_unique<Server>(path);
    int fd = first->connect_client();
    std::optional<UnixServer> reached = server_of_connection(fd);
    ASSERT_TRUE(reached);
    // Removes only the directory entry, which frees the path for the second bind while the first
    // listener and its connection live on.
    unlink(path.c_str());
    Server second(path);
    // This has the same name as the server reached, so only the file can tell the two apart.
    UnixServer now = second.identity();
    EXPECT_TRUE(holds_connection_to(static_cast<uint32_t>(getpid()), std::span<const UnixServer>(&*reached, 1)));
    EXPECT_FALSE(holds_connection_to(static_cast<uint32_t>(getpid()), std::span<const UnixServer>(&now, 1)));
}

// Datagrams of a sock_diag dump as the kernel lays them out, or as a faulty
// one might: each message padded to 4 bytes, unless the case says not.
class DumpBuilder {
public:
    // The cut bytes are removed before the message length is computed, so the message is
    // consistent while its last attribute claims too much. With the 18-byte path and a cut of 3,
    // the attribute says 22 bytes (4 of header, 18 of value) but only 21 of its padded 24 remain.
    DumpBuilder& socket(uint32_t inode, std::vector<std::pair<uint16_t, std::string>> attributes, size_t cut = 0)
    {
        unix_diag_msg body {};
        body.udiag_family = AF_UNIX;
        body.udiag_ino = inode;
        std::string payload(reinterpret_cast<const char*>(&body), sizeof body);
        for (const auto& [type, value] : attributes) {
            // The attribute length covers its header and value but not the padding added after it.
            rtattr attribute { static_cast<unsigned short>(RTA_LENGTH(value.size())), type };
            payload.append(reinterpret_cast<const char*>(&attribute), sizeof attribute).append(value);
            payload.resize(RTA_ALIGN(payload.size()));
        }
        return message(SOCK_DIAG_BY_FAMILY, payload.substr(0, payload.size() - cut));
    }
    DumpBuilder& message(uint16_t type, std::string payload, bool padded = true)
    {
        nlmsghdr header {};
        header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload.size()));
        header.nlmsg_type = type;
        bytes_.append(reinterpret_cast<const char*>(&header), sizeof header).append(payload);
        // Without padding a 1-byte payload makes a 17-byte message, and a reader that steps to the
        // next multiple of 4 lands at 20, past the end of the datagram. The reader must stop there
        // rather than wrap its remaining length.
        if (padded)
            bytes_.resize(NLMSG_ALIGN(bytes_.size()));
        return *this;
    }
    // Exactly as long as the datagram, so that a sanitizer sees a read past it.
    std::vector<uint32_t> aligned() const
    {
        // Words give the headers the 4-byte alignment they need. Rounding up turns 17 bytes into 5
        // words, so callers trim the view back with size().
        std::vector<uint32_t> words((bytes_.size() + 3) / 4);
        std::memcpy(words.data(), bytes_.data(), bytes_.size());
        return words;
    }
    size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

std::string u32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

TEST(SocketDump, EveryPartIsReadWithinItsBytesWhateverItsLengthsSay)
{
    // The terminator is part of the attribute's value, but the expected name is without it, so the
    // reader has to strip it.
    const std::string path = std::string("/tmp/.X11-unix/X0") + '\0';
    unix_diag_vfs vfs { 4242, 0x800001 };
    const std::string file(reinterpret_cast<const char*>(&vfs), sizeof vfs);
    struct Case {
        const char* what;
        DumpBuilder dump;
        DumpPart part;
        std::string name_of_200; // of socket 200, when it was read
        // Stays 0 when no peer was read for socket 200.
        uint32_t peer_of_200;
    };
    Case cases[] = {
        { "both ends, then the end",
          DumpBuilder()
              .socket(200, { { UNIX_DIAG_NAME, path }, { UNIX_DIAG_VFS, file }, { UNIX_DIAG_PEER, u32(100) } })
              .socket(100, { { UNIX_DIAG_PEER, u32(200) } })
              .message(NLMSG_DONE, u32(0)),
          DumpPart::Done, "/tmp/.X11-unix/X0", 100 },
        { "more to come", DumpBuilder().socket(200, { { UNIX_DIAG_PEER, u32(7) } }), DumpPart::More, "", 7 },
        { "last message not padded",
          DumpBuilder().socket(200, { { UNIX_DIAG_PEER, u32(7) } }).message(SOCK_DIAG_BY_FAMILY, "x", false),
          DumpPart::More, "", 7 },
        { "attribute cut short by its message",
          DumpBuilder().socket(200, { { UNIX_DIAG_PEER, u32(7) }, { UNIX_DIAG_NAME, path } }, 3), DumpPart::More, "",
          7 },
        { "message too short for a socket", DumpBuilder().message(SOCK_DIAG_BY_FAMILY, "abc", false), DumpPart::More,
          "", 0 },
        { "an error", DumpBuilder().message(NLMSG_ERROR, u32(static_cast<uint32_t>(-EINVAL))), DumpPart::Failed, "",
          0 },
    };
    for (const Case& c : cases) {
        // Kept in a local because the span passed to the reader only views these words.
        std::vector<uint32_t> words = c.dump.aligned();
        // Fresh for each case, so that nothing read from an earlier dump can satisfy a later one.
        ConnectedSockets sockets;
        EXPECT_EQ(read_socket_dump_part(std::as_bytes(std::span(words)).first(c.dump.size()), sockets), c.part)
            << c.what;
        // Also looked up where no socket 200 was read; an empty name and peer 0 are expected then.
        // In the cut case the name is empty but the peer before it is kept.
        EXPECT_EQ(sockets[200].name, c.name_of_200) << c.what;
        EXPECT_EQ(sockets[200].peer, c.peer_of_200) << c.what;
    }
}

} // namespace
