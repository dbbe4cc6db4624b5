// A small native Wayland client for the end-to-end tests: it puts up the
// xdg-shell toplevels its command line describes, says "ready" once the
// compositor has shown them, and stays until killed.
//
//   veltrane_wayland_test_client [--fork] WINDOW...
//
// WINDOW is TITLE or TITLE,APP_ID. Before "ready" comes "serving PID", the
// process that keeps the connection as it sees itself. With --fork that is
// a child: the process that connected hands the connection on and exits.
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Size of each window's buffer in pixels; the sizes the compositor suggests are ignored.
constexpr int kWidth = 240;
constexpr int kHeight = 160;

// Stays null for an interface the compositor does not advertise, which main checks after its first
// round trip.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
};

// The surface listener holds a pointer to this object, so its address must not change while events
// can arrive; main therefore keeps each one in a unique_ptr, not by value in the vector.
struct Toplevel {
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
};

// Runs once for each advertised global during dispatch. Binding xdg_wm_base at version 1 means the
// toplevel events added in later versions are not sent, and kToplevelListener has no handlers for
// those.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        globals->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        globals->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener { on_global, on_global_remove };

// A client that leaves pings unanswered may be treated as hung, so the connection has to be
// dispatched for as long as the windows live.
void on_ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener { on_ping };

// The acknowledgement must come before the commit that attaches a buffer; the flag lets main go on
// to that commit.
void on_configure(void* data, xdg_surface* surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    static_cast<Toplevel*>(data)->configured = true;
}
const xdg_surface_listener kSurfaceListener { on_configure };

void on_toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
// A close request changes nothing: the window stays until the process ends.
void on_close(void*, xdg_toplevel*) {}
const xdg_toplevel_listener kToplevelListener { on_toplevel_configure, on_close };

// One grey buffer, shared by every window.
wl_buffer* grey_buffer(wl_shm* shm)
{
    // Four bytes a pixel: 240 * 4 = 960 bytes a row, and 960 * 160 = 153600 bytes in all.
    const int stride = kWidth * 4;
    const int size = stride * kHeight;
    int fd = memfd_create("veltrane-test-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    // The same value in every byte gives equal red, green and blue; XRGB8888 ignores the fourth
    // byte.
    std::memset(pixels, 0x80, static_cast<size_t>(size));
    munmap(pixels, static_cast<size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both can go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

} // namespace

int main(int argc, char** argv)
{
    bool fork_after = argc > 1 && std::strcmp(argv[1], "--fork") == 0;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The registry's globals arrive as events, so the pointers are filled only once this returns.
    wl_display_roundtrip(display);
    if (!globals.compositor || !globals.shm || !globals.shell) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(globals.shell, &kShellListener, nullptr);
    wl_buffer* buffer = grey_buffer(globals.shm);
    std::vector<std::unique_ptr<Toplevel>> windows;
    for (int i = fork_after ? 2 : 1; i < argc; ++i) {
        std::string window_text = argv[i];
        size_t comma = window_text.find(',');
        auto window = std::make_unique<Toplevel>();
        window->surface = wl_compositor_create_surface(globals.compositor);
        window->shell_surface = xdg_wm_base_get_xdg_surface(globals.shell, window->surface);
        xdg_surface_add_listener(window->shell_surface, &kSurfaceListener, window.get());
        window->toplevel = xdg_surface_get_toplevel(window->shell_surface);
        xdg_toplevel_add_listener(window->toplevel, &kToplevelListener, nullptr);
        // "Mail,org.x" gives title "Mail" and app id "org.x"; without a comma, substr(0, npos)
        // takes the whole text.
        xdg_toplevel_set_title(window->toplevel, window_text.substr(0, comma).c_str());
        xdg_toplevel_set_app_id(window->toplevel,
                                comma == std::string::npos ? "veltrane-test" : window_text.substr(comma + 1).c_str());
        // This first commit carries no buffer: it asks the compositor for the initial configure,
        // and attaching one earlier is a protocol error.
        wl_surface_commit(window->surface);
        windows.push_back(std::move(window));
    }
    // A toplevel is shown once its first configure is acknowledged and a
    // buffer committed.
    for (auto& window : windows) {
        // One dispatch may configure several windows, so later ones may not wait at all. A lost
        // connection also ends the loop.
        while (!window->configured && wl_display_dispatch(display) >= 0) {}
        wl_surface_attach(window->surface, buffer, 0, 0);
        wl_surface_commit(window->surface);
    }
    wl_display_roundtrip(display);
    if (fork_after) {
        // Output still buffered at the fork would otherwise be written by both processes.
        std::fflush(stdout);
        pid_t child = fork();
        if (child < 0)
            return 1;
        // The child holds a copy of the socket, so the connection survives this exit.
        if (child > 0)
            _exit(0);
    }
    std::printf("serving %d\nready\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    // Dispatching keeps answering pings until the connection fails.
    while (wl_display_dispatch(display) >= 0) {}
    return 0;
}
