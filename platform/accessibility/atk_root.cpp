// The application object, ATK's toolkit hooks, and joining the bus: the
// bridge is started once the desktop wants assistive tools served, and its
// D-Bus traffic is served from the loop's one wait, through GLib's main
// context, whose descriptors are polled beside the display's.
#include "accessibility/accessibility.h"
#include "accessibility/atk_node.h"
#include "accessibility/window_nodes.h"

#include "base/text.h"
#include "window/window.h"

#include <atk-bridge.h>
#include <gio/gio.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace veltrane::platform {
namespace accessibility {

std::map<HWND, uint64_t>& change_counts();

namespace {

// The application: named after the program, with our top-level windows as
// children in the order they appeared. The menu bar, a top-level window on
// this system, is shown inside the window it serves.
class RootNode : public Node {
public:
    RootNode() : Node(nullptr, Interfaces::Component) {}

    AtkRole role() const override { return ATK_ROLE_APPLICATION; }

    std::u16string name() const override
    {
        Window* main = find_window(screen_owner());
        if (main && !main->text.empty())
            return main->text;
        return from_utf8(program_invocation_short_name);
    }

    void add_states(AtkStateSet* states) const override {}

protected:
    std::vector<Node*> current_children() override
    {
        std::vector<HWND> candidates;
        for (HWND window : own_top_levels()) {
            Window* found = find_window(window);
            if (found && (found->style & WS_VISIBLE) && !found->destroying && !belongs_to_owner(window))
                candidates.push_back(window);
        }
        std::erase_if(order_, [&](HWND window) {
            return std::find(candidates.begin(), candidates.end(), window) == candidates.end() ||
                   !windows_[window]->alive();
        });
        for (HWND window : candidates) {
            if (std::find(order_.begin(), order_.end(), window) != order_.end())
                continue;
            order_.push_back(window);
            auto& slot = windows_[window];
            if (slot)
                retired_.push_back(std::move(slot));
            slot = make_top_level_node(window, this);
            fresh_.push_back(slot.get());
        }
        std::vector<Node*> now;
        for (HWND window : order_)
            now.push_back(windows_[window].get());
        return now;
    }

    // A window that is gone says so on its way out.
    void forget_children(const std::vector<Node*>& gone) override
    {
        auto is_gone = [&](const Node* node) { return std::find(gone.begin(), gone.end(), node) != gone.end(); };
        for (Node* node : gone)
            g_signal_emit_by_name(node->object(), "destroy");
        std::erase_if(fresh_, is_gone);
        std::erase_if(retired_, [&](const auto& node) { return is_gone(node.get()); });
        std::erase_if(windows_, [&](const auto& entry) { return is_gone(entry.second.get()); });
    }

    void reconcile_own() override
    {
        for (Node* node : fresh_)
            g_signal_emit_by_name(node->object(), "create");
        fresh_.clear();
    }

private:
    std::vector<HWND> order_;
    std::map<HWND, std::unique_ptr<WindowNode>> windows_;
    std::vector<std::unique_ptr<WindowNode>> retired_;
    std::vector<Node*> fresh_;
};

// ATK's global event listeners, as the bridge asks for them: "Type:Class:signal",
// an emission hook on that class's (or interface's) signal.
struct Listener {
    guint signal = 0;
    gulong hook = 0;
};

std::map<guint, Listener>& listeners()
{
    static std::map<guint, Listener> all;
    return all;
}

guint add_global_event_listener(GSignalEmissionHook hook, const gchar* event_type)
{
    gchar** parts = g_strsplit(event_type, ":", 3);
    guint id = 0;
    if (g_strv_length(parts) == 3) {
        GType type = g_type_from_name(parts[1]);
        guint signal = type ? g_signal_lookup(parts[2], type) : 0;
        if (signal) {
            static guint next_id = 1;
            id = next_id++;
            gulong hook_id = g_signal_add_emission_hook(signal, 0, hook, g_strdup(event_type), g_free);
            listeners()[id] = Listener { signal, hook_id };
        }
    }
    g_strfreev(parts);
    return id; // 0: not one of ours; "window:create" and the like are asked as AtkWindow's
}

void remove_global_event_listener(guint id)
{
    auto found = listeners().find(id);
    if (found == listeners().end())
        return;
    g_signal_remove_emission_hook(found->second.signal, found->second.hook);
    listeners().erase(found);
}

AtkObject* get_root() { return root_node().object(); }
const gchar* get_toolkit_name() { return "Veltrane"; }
const gchar* get_toolkit_version() { return VELTRANE_TOOLKIT_VERSION; }

void install_toolkit()
{
    // The classes and interfaces whose signals the bridge hooks, made
    // known before it asks for them by name.
    g_type_class_ref(ATK_TYPE_OBJECT);
    for (GType iface : { ATK_TYPE_COMPONENT, ATK_TYPE_ACTION, ATK_TYPE_SELECTION, ATK_TYPE_WINDOW })
        g_type_default_interface_ref(iface);
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->add_global_event_listener = add_global_event_listener;
    util->remove_global_event_listener = remove_global_event_listener;
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
}

// GLib's main context, served from our loop's wait: prepared and queried
// before the wait, its descriptors polled with the display's, checked and
// dispatched after it. The tree is reconciled first, so the events it
// sends go out in the same wait and the requests served after it see the
// tree as the events told it.
struct MainContext {
    GMainContext* context = nullptr;
    std::vector<GPollFD> polled;
    gint priority = 0;
    std::optional<std::chrono::milliseconds> timeout;
    bool bridge = false;
};

MainContext& main_context()
{
    static MainContext state;
    return state;
}

std::vector<pollfd> context_descriptors()
{
    MainContext& state = main_context();
    if (state.bridge)
        root_node().reconcile();
    gboolean ready = g_main_context_prepare(state.context, &state.priority);
    gint timeout = -1;
    state.polled.resize(std::max<size_t>(state.polled.size(), 8));
    for (;;) {
        gint count = g_main_context_query(state.context, state.priority, &timeout, state.polled.data(),
                                          static_cast<gint>(state.polled.size()));
        if (count <= static_cast<gint>(state.polled.size())) {
            state.polled.resize(static_cast<size_t>(count));
            break;
        }
        state.polled.resize(static_cast<size_t>(count));
    }
    state.timeout = ready         ? std::optional(std::chrono::milliseconds(0))
                    : timeout < 0 ? std::nullopt
                                  : std::optional(std::chrono::milliseconds(timeout));
    std::vector<pollfd> descriptors;
    for (const GPollFD& polled : state.polled)
        descriptors.push_back(pollfd { polled.fd, static_cast<short>(polled.events), 0 });
    return descriptors;
}

void serve_context()
{
    MainContext& state = main_context();
    std::vector<pollfd> descriptors;
    for (const GPollFD& polled : state.polled)
        descriptors.push_back(pollfd { polled.fd, static_cast<short>(polled.events), 0 });
    // The wait said only that something is ready, not what.
    if (!descriptors.empty()) {
        while (poll(descriptors.data(), descriptors.size(), 0) < 0 && errno == EINTR) {}
    }
    for (size_t i = 0; i < descriptors.size(); ++i)
        state.polled[i].revents = static_cast<gushort>(descriptors[i].revents);
    if (g_main_context_check(state.context, state.priority, state.polled.data(),
                             static_cast<gint>(state.polled.size())))
        g_main_context_dispatch(state.context);
}

void join_main_context()
{
    MainContext& state = main_context();
    if (state.context)
        return;
    state.context = g_main_context_default();
    g_main_context_acquire(state.context);
    add_wait_source(WaitSource { context_descriptors, serve_context, [] { return main_context().timeout; } });
}

void start_bridge()
{
    MainContext& state = main_context();
    if (state.bridge)
        return;
    install_toolkit();
    root_node().take_baseline();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0)
        return;
    state.bridge = true;
}

// Whether the desktop wants assistive tools served: the bus launcher's
// org.a11y.Status, which a screen reader sets when it starts and the
// desktop's accessibility setting turns on. Watched, so that a reader
// started later finds the program too.
constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";

void start_if_enabled(GVariant* properties)
{
    gboolean enabled = FALSE;
    gboolean reader = FALSE;
    g_variant_lookup(properties, "IsEnabled", "b", &enabled);
    g_variant_lookup(properties, "ScreenReaderEnabled", "b", &reader);
    if (enabled || reader)
        start_bridge();
}

void status_read(GObject* connection, GAsyncResult* result, gpointer)
{
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (!answer)
        return;
    GVariant* properties = nullptr;
    g_variant_get(answer, "(@a{sv})", &properties);
    start_if_enabled(properties);
    g_variant_unref(properties);
    g_variant_unref(answer);
}

void launcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer)
{
    g_dbus_connection_call(connection, kBusName, kBusPath, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, status_read, nullptr);
}

void status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer)
{
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    if (interface && std::strcmp(interface, "org.a11y.Status") == 0)
        start_if_enabled(changed);
    g_variant_unref(changed);
}

// The session bus's address, without starting one: GLib and libdbus
// would launch a bus for a program that asks with none running.
std::optional<std::string> session_bus_address()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error))
        return "unix:path=" + (std::filesystem::path(runtime) / "bus").string();
    return std::nullopt;
}

void watch_status()
{
    std::optional<std::string> address = session_bus_address();
    if (!address)
        return;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection)
        return;
    // Kept for the program's life, as the watch is.
    static GDBusConnection* watching = connection;
    g_dbus_connection_signal_subscribe(watching, kBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                       kBusPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, status_changed, nullptr, nullptr);
    g_bus_watch_name_on_connection(watching, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, launcher_appeared, nullptr,
                                   nullptr, nullptr);
}

} // namespace

std::map<HWND, uint64_t>& change_counts()
{
    static std::map<HWND, uint64_t> counts;
    return counts;
}

uint64_t change_count(HWND window)
{
    auto found = change_counts().find(window);
    return found == change_counts().end() ? 0 : found->second;
}

Node& root_node()
{
    static RootNode* root = new RootNode(); // lives as long as the bridge that holds it
    return *root;
}

} // namespace accessibility

void start_accessibility()
{
    using namespace accessibility;
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::atoi(off) != 0)
        return;
    join_main_context();
    // A bus named outright is one to join; otherwise the desktop says.
    if (const char* bus = std::getenv("AT_SPI_BUS_ADDRESS"); bus && *bus)
        start_bridge();
    else
        watch_status();
}

bool accessibility_running() { return accessibility::main_context().bridge; }

void note_accessible_change(HWND window)
{
    if (accessibility_running())
        ++accessibility::change_counts()[window];
}

} // namespace veltrane::platform
