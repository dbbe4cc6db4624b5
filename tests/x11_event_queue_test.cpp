// The wait for X events against a scripted server on a socket pair: an
// event that XCB read while it did something else is handed out at once,
// with nothing more coming over the socket.
#ifdef VELTRANE_WITH_X11

#include "display/x11/x11_events.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace veltrane::platform::x11;
using namespace std::chrono_literals;

namespace {

constexpr xcb_window_t kScreen = 0x200001;

bool write_all(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        pollfd writable { fd, POLLOUT, 0 };
        if (poll(&writable, 1, 5000) <= 0)
            return false;
        ssize_t sent = write(fd, bytes, size);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads and drops size bytes, giving up after a few seconds of silence.
bool discard(int fd, size_t size)
{
    std::vector<char> buffer(4096);
    while (size > 0) {
        pollfd readable { fd, POLLIN, 0 };
        if (poll(&readable, 1, 5000) <= 0)
            return false;
        ssize_t got = read(fd, buffer.data(), std::min(size, buffer.size()));
        if (got <= 0)
            return false;
        size -= static_cast<size_t>(got);
    }
    return true;
}

xcb_button_press_event_t click(uint16_t sequence)
{
    xcb_button_press_event_t event {};
    event.response_type = XCB_BUTTON_PRESS;
    event.detail = 1;
    event.sequence = sequence;
    event.event = kScreen;
    event.same_screen = 1;
    return event;
}

// The server's end of a connection: a setup that XCB accepts, then only
// what the test writes.
class ScriptedServer {
public:
    ScriptedServer()
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        server_ = pair[0];
        // The smallest send buffer the kernel allows, so that a flush of a
        // few kilobytes has to wait for the server to read.
        int small = 1;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // The client's greeting (byte order, version, no authorisation)
        // comes first; a server answers only once it has read it.
        std::thread handshake([this] {
            xcb_setup_t setup {};
            setup.status = 1;
            setup.protocol_major_version = 11;
            setup.length = (sizeof setup - 8) / 4;
            setup.resource_id_base = 0x200000;
            setup.resource_id_mask = 0x1FFFFF;
            setup.maximum_request_length = 0xFFFF;
            if (discard(server_, 12))
                write_all(server_, &setup, sizeof setup);
        });
        connection_ = xcb_connect_to_fd(pair[1], nullptr);
        handshake.join();
    }
    ~ScriptedServer()
    {
        if (helper.joinable())
            helper.join();
        if (connection_)
            xcb_disconnect(connection_);
        if (server_ >= 0)
            close(server_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    int fd() const { return server_; }
    // What the server does while the client waits, run beside the test.
    std::thread helper;

    bool client_has_written(std::chrono::milliseconds within)
    {
        pollfd readable { server_, POLLIN, 0 };
        return poll(&readable, 1, static_cast<int>(within.count())) > 0;
    }

private:
    int server_ = -1;
    xcb_connection_t* connection_ = nullptr;
};

struct QueuedCase {
    const char* name;
    // Gets the click into XCB's queue, with the server's help, and leaves
    // the socket empty.
    std::function<void(ScriptedServer&, EventQueue&)> queue_click;
};

void PrintTo(const QueuedCase& value, std::ostream* out) { *out << value.name; }

class QueuedEventTest : public ::testing::TestWithParam<QueuedCase> {};

TEST_P(QueuedEventTest, ClickReadByXcbIsHandedOutWithoutWaitingForMoreInput)
{
    ScriptedServer server;
    ASSERT_TRUE(server.connection());
    ASSERT_EQ(xcb_connection_has_error(server.connection()), 0);
    EventQueue queue(server.connection());
    GetParam().queue_click(server, queue);
    ASSERT_FALSE(HasFatalFailure());

    auto start = EventClock::now();
    Event event = queue.next_event(EventClock::now() + 2s);
    auto waited = EventClock::now() - start;
    ASSERT_TRUE(event) << "the click sat in XCB's queue while the wait slept on the socket";
    EXPECT_EQ(event->response_type, XCB_BUTTON_PRESS);
    EXPECT_LT(waited, 500ms);
    EXPECT_FALSE(queue.lost());
}

INSTANTIATE_TEST_SUITE_P(
    X11EventQueue, QueuedEventTest,
    ::testing::Values(
        // The wait's own flush of requests made while handling the previous
        // event (the focus request after WM_TAKE_FOCUS) meets the click.
        QueuedCase { "ArrivingWhileOurRequestsAreFlushed",
                     [](ScriptedServer& server, EventQueue& queue) {
                         std::vector<char> title(12000, 'x');
                         xcb_change_property(server.connection(), XCB_PROP_MODE_REPLACE, kScreen, XCB_ATOM_WM_NAME,
                                             XCB_ATOM_STRING, 8, static_cast<uint32_t>(title.size()), title.data());
                         // The server answers the first bytes of the flush with
                         // the click, and only then reads the rest.
                         server.helper = std::thread([&server, bytes = title.size() + sizeof(xcb_change_property_request_t)] {
                             if (!server.client_has_written(5s))
                                 return;
                             xcb_button_press_event_t event = click(1);
                             write_all(server.fd(), &event, sizeof event);
                             discard(server.fd(), bytes);
                         });
                     } },
        // A reply wait (a refresh's listing) reads the click that came
        // before the reply.
        QueuedCase { "ArrivingBeforeAReplyWeWaitedFor", [](ScriptedServer& server, EventQueue& queue) {
                        xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(server.connection());
                        xcb_flush(server.connection());
                        ASSERT_TRUE(discard(server.fd(), sizeof(xcb_get_input_focus_request_t)));
                        xcb_button_press_event_t event = click(1);
                        // A reply is 32 bytes at least.
                        union {
                            xcb_get_input_focus_reply_t fields;
                            char bytes[32];
                        } reply {};
                        reply.fields.response_type = 1;
                        reply.fields.sequence = 1;
                        reply.fields.focus = kScreen;
                        ASSERT_TRUE(write_all(server.fd(), &event, sizeof event));
                        ASSERT_TRUE(write_all(server.fd(), reply.bytes, sizeof reply.bytes));
                        Reply<xcb_get_input_focus_reply_t> answer(
                            xcb_get_input_focus_reply(server.connection(), cookie, nullptr));
                        ASSERT_TRUE(answer);
                        EXPECT_EQ(answer->focus, kScreen);
                    } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

#endif // VELTRANE_WITH_X11
