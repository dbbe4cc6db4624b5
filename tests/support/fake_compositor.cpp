// The fake compositor's connection, seat and serving thread.
#include "support/fake_compositor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <utility>

namespace veltrane::tests {

namespace {

void bind_seat(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

} // namespace

FakeCompositor::FakeCompositor(Connection connection)
{
    display_ = wl_display_create();
    wl_global_create(display_, &wl_seat_interface, 1, nullptr, bind_seat);
    if (connection == Connection::Pair) {
        int ends[2] = { -1, -1 };
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        client_fd_ = ends[1];
        client_ = wl_client_create(display_, ends[0]);
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "vlt-compositor-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return;
    folder_ = folder;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = folder_ + "/wayland-0";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        wl_display_add_socket_fd(display_, listener) != 0)
        return;
    client_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

FakeCompositor::~FakeCompositor()
{
    stop();
    if (client_fd_ >= 0)
        ::close(client_fd_);
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

int FakeCompositor::take_client_fd() { return std::exchange(client_fd_, -1); }

void FakeCompositor::start()
{
    thread_ = std::thread([this] { serve(); });
}

void FakeCompositor::stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
}

void FakeCompositor::run(const std::function<void()>& work)
{
    std::promise<void> done;
    {
        std::lock_guard lock(mutex_);
        work_.push_back([&] {
            work();
            done.set_value();
        });
    }
    done.get_future().wait();
}

void FakeCompositor::serve()
{
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    while (!stop_) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(work_);
        }
        for (auto& step : work)
            step();
        wl_display_flush_clients(display_);
        wl_event_loop_dispatch(loop, 5);
        wl_display_flush_clients(display_);
    }
}

} // namespace veltrane::tests
