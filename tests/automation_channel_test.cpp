// The automation channel of the real binary, on the headless display: what
// it gives a client that misbehaves, and how it shares its socket path with
// other programs. Each test in a PID namespace of its own.
#include "resource.h"
#include "support/e2e_person.h"
#include "support/e2e_session.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltrane::tests {
namespace {

namespace fs = std::filesystem;

// Its quarantine keeps freed memory resident, so memory says little there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A raw connection, for clients that do what the harness never would.
class RawClient {
public:
    explicit RawClient(const fs::path& socket)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const std::string& bytes) const
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next line, or nothing when the connection ends or none comes in time.
    std::optional<std::string> line(Clock::duration timeout = 5s)
    {
        Clock::time_point deadline = Clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos) {
            if (!wait_readable(deadline))
                return std::nullopt;
            char chunk[4096];
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return std::nullopt;
            buffered_.append(chunk, static_cast<size_t>(got));
        }
        size_t end = buffered_.find('\n');
        std::string text = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return text;
    }
    // Reads and drops everything until the program ends the connection;
    // false when it is still open at the deadline.
    bool closed_by_program(Clock::duration timeout)
    {
        Clock::time_point deadline = Clock::now() + timeout;
        while (wait_readable(deadline)) {
            char chunk[65536];
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return true;
        }
        return false;
    }

private:
    bool wait_readable(Clock::time_point deadline) const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait { fd_, POLLIN, 0 };
        return left > 0 && ::poll(&wait, 1, static_cast<int>(left)) > 0;
    }

    int fd_ = -1;
    std::string buffered_;
};

long long pid_in(const std::optional<std::string>& answer)
{
    if (!answer)
        return -1;
    std::optional<Json> parsed = Json::parse(*answer);
    return parsed ? (*parsed)["pid"].integer() : -1;
}

bool killed_by(std::optional<int> status, int signal_number) { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number; }

// Resident memory of a process, in kB.
long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

class AutomationChannel : public ::testing::Test {
protected:
    Program& start_program()
    {
        program_ = session_.start_program(Session::Screen::Headless);
        return *program_;
    }
    fs::path socket() const { return session_.scratch() / "automation-1"; }

    // Another copy with the same automation path, on the headless display.
    std::unique_ptr<ChildProcess> start_second_copy(const fs::path& log)
    {
        ChildProcess::Options options;
        options.environment = { { "VELTRANE_AUTOMATION", socket().string() }, { "VELTRANE_DISPLAY", "headless" } };
        options.output_file = log;
        return std::make_unique<ChildProcess>(std::vector<std::string> { VELTRANE_BINARY }, options);
    }

    Session session_;
    std::unique_ptr<Program> program_;
};

TEST_F(AutomationChannel, OverLongRequestGetsOneErrorAndItsTailDoesNotRun)
{
    IN_OWN_PID_NAMESPACE();
    Program& veltrane = start_program();
    RawClient client(socket());
    ASSERT_TRUE(client.connected());
    // Were its tail taken as a command, "close" would end the program.
    ASSERT_TRUE(client.send(std::string(10000, 'x') + " close\nping\n"));
    std::optional<std::string> first = client.line();
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("command too long"), std::string::npos) << *first;
    EXPECT_EQ(pid_in(client.line()), veltrane.process().pid()) << "the next request is answered, and nothing between";
    EXPECT_TRUE(veltrane.process().alive()) << veltrane.output();
}

TEST_F(AutomationChannel, ClientThatAsksWithoutReadingIsDroppedAndMemoryStaysBounded)
{
    IN_OWN_PID_NAMESPACE();
    Program& veltrane = start_program();
    long before = resident_kb(veltrane.process().pid());
    RawClient greedy(socket());
    ASSERT_TRUE(greedy.connected());
    int small = 4096;
    ::setsockopt(greedy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string requests;
    for (int i = 0; i < 2000; ++i)
        requests += "windows\n";
    timeval give_up { 1, 0 };
    ::setsockopt(greedy.fd(), SOL_SOCKET, SO_SNDTIMEO, &give_up, sizeof give_up);
    // Far more answers than the program keeps for one client: it drops the
    // connection on the way, and a send then fails.
    for (int round = 0; round < 200 && greedy.send(requests); ++round) {
    }
    EXPECT_TRUE(greedy.closed_by_program(10s)) << "the program still holds answers for a client that never reads";
    long after = resident_kb(veltrane.process().pid());
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(after - before, 32 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
    }
    RawClient polite(socket());
    ASSERT_TRUE(polite.send("ping\n"));
    EXPECT_EQ(pid_in(polite.line()), veltrane.process().pid()) << "other clients are still served";
}

TEST_F(AutomationChannel, ClientsBeyondTheLimitAreTurnedAwayAndTheOthersServed)
{
    IN_OWN_PID_NAMESPACE();
    Program& veltrane = start_program(); // its harness holds one connection
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<RawClient>(socket()));
        ASSERT_TRUE(clients.back()->connected());
    }
    int answered = 0;
    for (auto& client : clients) {
        if (client->send("ping\n") && pid_in(client->line(2s)) == veltrane.process().pid())
            ++answered;
    }
    // Sixteen at a time, the harness's connection among them.
    EXPECT_EQ(answered, 15);
    EXPECT_FALSE(veltrane.windows().is_null()) << "the harness's own connection is still served";
    clients.clear();
    EXPECT_TRUE(eventually([&] {
        RawClient later(socket());
        return later.send("ping\n") && pid_in(later.line(1s)) == veltrane.process().pid();
    })) << "a client is served again once the others have gone";
}

TEST_F(AutomationChannel, SecondCopyDoesNotTakeOverALiveSocket)
{
    IN_OWN_PID_NAMESPACE();
    Program& first = start_program();
    fs::path log = session_.scratch() / "second.log";
    std::unique_ptr<ChildProcess> second = start_second_copy(log);
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(log);
        std::stringstream said;
        said << in.rdbuf();
        return said.str().find("in use") != std::string::npos;
    })) << "the second copy did not say the socket is in use";
    second->stop();
    RawClient client(socket());
    ASSERT_TRUE(client.send("ping\n"));
    EXPECT_EQ(pid_in(client.line()), first.process().pid()) << "the socket no longer reaches the first copy";
}

TEST_F(AutomationChannel, SocketNobodyListensOnIsReplaced)
{
    IN_OWN_PID_NAMESPACE();
    {
        // What a copy killed outright leaves behind: a socket file, no listener.
        int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(left);
    }
    Program& veltrane = start_program();
    EXPECT_EQ(veltrane.automation().ask("ping")["pid"].integer(), veltrane.process().pid()) << veltrane.output();
}

// How the program is ended: by a signal, or by End on its own row of the
// applications view, which ends it at once.
struct Ending {
    const char* name;
    int signal; // 0: End on its own row
};

void PrintTo(const Ending& value, std::ostream* out) { *out << value.name; }

class AutomationChannelEnd : public AutomationChannel, public ::testing::WithParamInterface<Ending> {};

TEST_P(AutomationChannelEnd, SocketIsRemovedWhenTheProgramEnds)
{
    IN_OWN_PID_NAMESPACE();
    Program& veltrane = start_program();
    ASSERT_TRUE(fs::exists(socket()));
    std::optional<int> status;
    if (GetParam().signal) {
        ::kill(veltrane.process().pid(), GetParam().signal);
        status = veltrane.process().wait_for_exit(10s);
        EXPECT_TRUE(killed_by(status, GetParam().signal)) << "the program did not end by the signal";
    } else {
        Person person(session_, veltrane, Session::Screen::Headless);
        ASSERT_TRUE(eventually([&] { return !veltrane.main_window().is_null(); }));
        ASSERT_TRUE(person.select_row("Veltrane"));
        ASSERT_TRUE(person.tap_button(IDM_END_TASK));
        status = veltrane.process().wait_for_exit(10s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the program did not end itself";
    }
    EXPECT_FALSE(fs::exists(socket())) << "the automation socket was left behind";
}

INSTANTIATE_TEST_SUITE_P(Endings, AutomationChannelEnd,
                         ::testing::Values(Ending { "Terminate", SIGTERM }, Ending { "Interrupt", SIGINT },
                                           Ending { "EndOnItsOwnRow", 0 }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrane::tests
