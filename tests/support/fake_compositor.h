// The skeleton of a small Wayland compositor for tests, on libwayland-server:
// one client connected through a socket pair, a seat, and a thread of its own
// that serves requests; the test hands it work through run(). A compositor
// of a protocol adds its globals, then calls start(), and stop() before its
// own members go. ToplevelCompositor serves the two foreign toplevel lists;
// CompositorSourceTest holds a window source under test, on a compositor's
// connection, around a headless display standing for the X side.
#pragma once

#include "display/display.h"
#include "display/headless/headless_display.h"

#include <gtest/gtest.h>

#include <wayland-server.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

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

// The foreign toplevel lists a ToplevelCompositor offers.
struct OfferedLists {
    bool wlr = true; // the wlroots manager, version 3
    bool ext = false;
};

// A toplevel as a ToplevelCompositor announces it.
struct ShownToplevel {
    std::string title;
    std::string app_id;
    int parent = -1;        // the index of its parent
    std::string identifier; // on the ext list; "toplevel-<index>" when empty
    bool done = true;       // its first properties closed by done
};

// A compositor that announces the toplevels a test gives it on the foreign
// toplevel lists it offers.
class ToplevelCompositor : public FakeCompositor {
public:
    explicit ToplevelCompositor(OfferedLists lists = {});
    ~ToplevelCompositor() override;

    // A toplevel announced with its first properties on every list; its
    // index.
    int add(const ShownToplevel& shown);
    void retitle(int index, const std::string& title, bool done);
    void close(int index);
    // The ext list ends of the compositor's own accord.
    void finish_ext_list();
    // The toplevels asked to be activated, with a seat.
    std::vector<int> activated();
    // Whether the client asked the ext list to stop.
    bool ext_list_stopped();

private:
    struct Toplevel {
        ShownToplevel shown;
        bool closed = false;
        wl_resource* wlr = nullptr;
        wl_resource* ext = nullptr;
    };

    static void bind_wlr(wl_client* client, void* data, uint32_t version, uint32_t id);
    static void bind_ext(wl_client* client, void* data, uint32_t version, uint32_t id);
    static void activate(wl_client*, wl_resource* handle, wl_resource* seat);
    static void stop_ext(wl_client*, wl_resource* list);
    static void forget(wl_resource* resource);
    void announce(Toplevel& toplevel);

    wl_resource* wlr_manager_ = nullptr;
    wl_resource* ext_list_ = nullptr;
    bool ext_stopped_ = false;
    bool ext_finished_ = false;
    std::vector<Toplevel> toplevels_;
    std::vector<int> activated_;
};

// Checks condition every few milliseconds until it holds or 2 s have passed.
bool soon(const std::function<bool()>& condition);

class CompositorSourceTest : public ::testing::Test {
protected:
    using Use = bool (*)(std::unique_ptr<platform::Display>&, wl_display*);

    // The source use makes on the compositor's connection, around a fresh
    // headless display holding x_windows, whose processes are its clients.
    bool connect(Use use, FakeCompositor& compositor, const std::vector<platform::ForeignWindow>& x_windows = {});
    // The other programs' windows, our screen left out.
    std::vector<platform::ForeignWindow> listed();
    std::optional<platform::ForeignWindow> titled(const std::u16string& title);
    // The next event the display reports, within 2 s.
    std::optional<platform::DisplayEvent> next_event();

    std::unique_ptr<platform::Display> display_;
};

// A visible X window of a client of the X side.
platform::ForeignWindow x_window(const std::u16string& title, const std::u16string& class_name, uint32_t pid);

} // namespace veltrane::tests
