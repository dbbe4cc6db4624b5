// The skeleton of a small Wayland compositor for tests, on libwayland-server:
// one client connected through a socket pair, a seat, and a thread of its own
// that serves requests; the test hands it work through run(). A compositor
// of a protocol adds its globals, then calls start(), and stop() before its
// own members go.
#pragma once

#include <wayland-server.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::tests {

class FakeCompositor {
public:
    // Through a socket pair; or, Listening, through a socket file the
    // compositor listens on, as a real one does, which the client's end is
    // connected to.
    enum class Connection { Pair, Listening };
    explicit FakeCompositor(Connection connection = Connection::Pair);
    virtual ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The client's end of the connection, once: whoever connects owns it.
    int take_client_fd();
    // The socket file a Listening compositor listens on.
    std::string socket_path() const { return folder_.empty() ? "" : folder_ + "/wayland-0"; }
    // Runs work on the compositor's thread and waits until it is done.
    void run(const std::function<void()>& work);

protected:
    void start();
    void stop();
    wl_display* display() const { return display_; }
    wl_client* client() const { return client_; }

private:
    void serve();

    wl_display* display_ = nullptr;
    wl_client* client_ = nullptr;
    int client_fd_ = -1;
    std::string folder_; // of the listening socket, removed with it
    std::mutex mutex_;
    std::vector<std::function<void()>> work_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

} // namespace veltrane::tests
