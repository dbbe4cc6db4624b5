// Listing the desktop's windows: one round to find them, one pipelined round
// (every request sent, then every reply read) for what the walk asks, and a
// short second one for the few windows titled only the old way.
#include "display/x11/x11_window_list.h"

#include "base/text.h"
#include "display/x11/x11_kept_properties.h"
#include "display/x11/x11_title_text.h"
#include "display/x11/xcb_handles.h"

#include <xcb/res.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace veltrane::platform::x11 {

namespace {

constexpr uint32_t kTitleLongs = kTitleBytes / 4;
constexpr uint32_t kListLongs = 1 << 20;
// The core protocol cannot name more top-level windows than this; a longer
// stacking list is a broken or hostile manager's, and only its top is read.
constexpr uint32_t kMostWindows = 65535;
// Client id specs to a request, well inside the smallest maximum request.
constexpr size_t kSpecsPerRequest = 8000;
// Window types and states a window names; more than any client sets.
constexpr uint32_t kAtomListLongs = 32;
// WM_STATE's states (ICCCM 4.1.3.1).
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

using PropertyReply = Reply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t ask_property(const Desktop& desktop, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                       uint32_t longs)
{
    return xcb_get_property(desktop.connection, 0, window, property, type, 0, longs);
}

PropertyReply take_property(const Desktop& desktop, xcb_get_property_cookie_t cookie)
{
    return collect<xcb_get_property_reply_t>(desktop.connection, xcb_get_property_reply, cookie);
}

bool present(const PropertyReply& reply) { return reply && reply->type != XCB_ATOM_NONE; }

std::string_view bytes_of(const PropertyReply& reply)
{
    if (!present(reply) || reply->format != 8)
        return {};
    return std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Whether the server had more of the property than was asked.
bool cut_short(const PropertyReply& reply) { return present(reply) && reply->bytes_after > 0; }

std::optional<uint32_t> first_long(const PropertyReply& reply)
{
    if (!present(reply) || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

std::vector<xcb_window_t> windows_of(const PropertyReply& reply)
{
    if (!present(reply) || reply->format != 32)
        return {};
    auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_window_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Whether an atom list property (a window's types or states) holds one of
// the atoms wanted.
bool names_atom(const PropertyReply& reply, std::initializer_list<xcb_atom_t> wanted)
{
    if (!present(reply) || reply->format != 32)
        return false;
    auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    size_t count = static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return std::any_of(atoms, atoms + count, [&](xcb_atom_t atom) {
        return atom != XCB_ATOM_NONE && std::find(wanted.begin(), wanted.end(), atom) != wanted.end();
    });
}

std::u16string latin1(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes)
        out.push_back(byte);
    return out;
}

// The second string of WM_CLASS ("instance\0class\0").
std::u16string class_part(std::string_view bytes)
{
    size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos)
        return {};
    std::string_view rest = bytes.substr(nul + 1);
    return latin1(rest.substr(0, rest.find('\0')));
}

// What one batch asks of each window.
struct Asked {
    bool class_name = false;
    // WM_NAME is only read when _NET_WM_NAME is missing, which few clients
    // leave out: a listing asks it in a second round for those; a single
    // window asks it at once rather than wait for a second round trip.
    bool name_at_once = false;
    // How visibility is told. A window in the window manager's list is
    // managed, so shown, minimized or on another desktop: visible. Otherwise
    // WM_STATE says it where a window manager set one, and being mapped
    // where none did.
    bool in_manager_list = false;
    bool wm_state = false;
    // Without a window manager a mapped window is shown, whatever a manager
    // that has gone left in its WM_STATE; only the unmapped ones need it, in
    // the second round.
    bool wm_state_if_unmapped = false;
    // The windows are the root's children, whose states the desktop may
    // know from their events: only the others' attributes are asked.
    bool root_children = false;
    // Only the class and the title, for a search by them.
    bool class_and_title_only = false;
    // What does not change is kept between listings, and asked only when
    // it is not known.
    bool keep = false;
};

// Requests for one window's fields, in flight together. A cookie with
// sequence 0 was not sent: the answer is known, or not wanted.
struct FieldCookies {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_window_attributes_cookie_t attributes {};
    xcb_get_property_cookie_t transient_for {};
    xcb_get_property_cookie_t net_name {};
    xcb_get_property_cookie_t name {};
    xcb_get_property_cookie_t wm_class {};
    xcb_get_property_cookie_t machine {};
    xcb_get_property_cookie_t window_type {};
    xcb_get_property_cookie_t net_state {};
    xcb_get_property_cookie_t wm_state {};
    bool wm_state_if_unmapped = false;
    bool class_wanted = false;
    bool root_child = false;             // what its attributes say is kept
    std::optional<RootChildState> known; // as its events told: no attributes asked
    KeptProperties* kept = nullptr;      // where what does not change is kept
    KeptValues values;                   // as kept when asked, where known
};

// The attributes, unless the window is the root's child and its events told
// them already.
void ask_attributes(const Desktop& desktop, xcb_window_t window, const Asked& asked, FieldCookies& cookies)
{
    cookies.root_child = asked.root_children && desktop.root_children;
    if (cookies.root_child)
        cookies.known = desktop.root_children->known(window);
    if (!cookies.known)
        cookies.attributes = xcb_get_window_attributes(desktop.connection, window);
}

FieldCookies ask_fields(const Desktop& desktop, xcb_window_t window, const Asked& asked)
{
    const Atoms& atoms = *desktop.atoms;
    FieldCookies cookies;
    cookies.window = window;
    cookies.wm_state_if_unmapped = asked.wm_state_if_unmapped;
    cookies.class_wanted = asked.class_name;
    // Outside a manager's list: whether it is shown, and whether it is a
    // menu or tooltip, which the walk leaves out.
    if (!asked.in_manager_list)
        ask_attributes(desktop, window, asked, cookies);
    // An answer is kept only while the window's events tell when it goes
    // stale: they are selected before the first question. A search, which
    // a second copy makes only to hand over, selects nothing: it uses what
    // the walk keeps.
    cookies.kept = asked.keep ? desktop.kept : nullptr;
    if (cookies.kept && !cookies.kept->watched_since(window)) {
        if (asked.class_and_title_only) {
            cookies.kept = nullptr;
        } else {
            xcb_void_cookie_t selected =
                xcb_change_window_attributes(desktop.connection, window, XCB_CW_EVENT_MASK, &kForeignWindowEvents);
            cookies.kept->watched_by(window, selected.sequence);
        }
    }
    if (cookies.kept)
        cookies.values = cookies.kept->values(window);
    auto unless_kept = [&](Kept kept, xcb_atom_t property, xcb_atom_t type, uint32_t longs) {
        if (cookies.kept && cookies.kept->knows(window, kept))
            return xcb_get_property_cookie_t {};
        return ask_property(desktop, window, property, type, longs);
    };
    // A window known to have no _NET_WM_NAME is asked its WM_NAME instead.
    bool old_title = cookies.kept && cookies.kept->knows(window, Kept::NetName) && !cookies.values.net_name;
    if (!old_title)
        cookies.net_name = ask_property(desktop, window, atoms._NET_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
    if (old_title || asked.name_at_once)
        cookies.name = ask_property(desktop, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
    if (asked.class_name)
        cookies.wm_class = unless_kept(Kept::Class, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 256);
    if (asked.class_and_title_only)
        return cookies;
    cookies.transient_for = unless_kept(Kept::TransientFor, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    cookies.machine = unless_kept(Kept::Machine, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 256);
    cookies.window_type = unless_kept(Kept::WindowType, atoms._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, kAtomListLongs);
    cookies.net_state = ask_property(desktop, window, atoms._NET_WM_STATE, XCB_ATOM_ATOM, kAtomListLongs);
    // A root child its events say is unmapped needs its WM_STATE: asked now
    // rather than in a second round.
    bool unmapped = cookies.known && !cookies.known->mapped;
    if (asked.wm_state || (asked.wm_state_if_unmapped && unmapped))
        cookies.wm_state = ask_property(desktop, window, atoms.WM_STATE, atoms.WM_STATE, 1);
    return cookies;
}

// The reply of a request that may not have been sent; nothing when it was
// not, so the caller tells that from a failure by the cookie.
PropertyReply take_if_sent(const Desktop& desktop, xcb_get_property_cookie_t cookie)
{
    return cookie.sequence ? take_property(desktop, cookie) : nullptr;
}

// The fields as read, before the owning process is settled.
struct Fields {
    ForeignWindow window;
    bool override_redirect = false;
    bool title_from_name = false; // no usable _NET_WM_NAME: WM_NAME gives the title
    bool visible_from_state = false; // unmapped: WM_STATE, asked next, tells
    std::optional<std::string> machine;
};

// What the answers say of what is kept; the rest stays as kept.
void take_kept(const Desktop& desktop, const FieldCookies& cookies, const PropertyReply& transient,
               const PropertyReply& window_type, const PropertyReply& machine, const PropertyReply& wm_class,
               KeptValues& values)
{
    const Atoms& atoms = *desktop.atoms;
    if (cookies.transient_for.sequence)
        values.owner = first_long(transient);
    // The desktop's shell: its panels and docks, and the desktop window.
    if (cookies.window_type.sequence)
        values.shell_type =
            names_atom(window_type, { atoms._NET_WM_WINDOW_TYPE_DOCK, atoms._NET_WM_WINDOW_TYPE_DESKTOP });
    if (cookies.machine.sequence) {
        values.machine.reset();
        if (present(machine) && machine->format == 8) {
            std::string_view text = bytes_of(machine);
            values.machine = std::string(text.substr(0, text.find('\0')));
        }
    }
    if (cookies.wm_class.sequence)
        values.class_name = class_part(bytes_of(wm_class));
}

// Keeps what was asked and answered, each by the sequence of its request.
void keep_answers(const FieldCookies& cookies, const KeptValues& values)
{
    const std::pair<Kept, xcb_get_property_cookie_t> answered[] = {
        { Kept::Class, cookies.wm_class },         { Kept::TransientFor, cookies.transient_for },
        { Kept::WindowType, cookies.window_type }, { Kept::Machine, cookies.machine },
        { Kept::NetName, cookies.net_name },
    };
    for (const auto& [kept, cookie] : answered) {
        if (cookie.sequence)
            cookies.kept->learned(cookies.window, kept, cookie.sequence, values);
    }
}

// Every reply is taken, even after an error, so none is left queued.
std::optional<Fields> take_fields(const Desktop& desktop, const FieldCookies& cookies)
{
    const Atoms& atoms = *desktop.atoms;
    Reply<xcb_get_window_attributes_reply_t> attributes;
    if (cookies.attributes.sequence)
        attributes = collect<xcb_get_window_attributes_reply_t>(desktop.connection, xcb_get_window_attributes_reply,
                                                                cookies.attributes);
    PropertyReply transient = take_if_sent(desktop, cookies.transient_for);
    PropertyReply net_name = take_if_sent(desktop, cookies.net_name);
    PropertyReply name = take_if_sent(desktop, cookies.name);
    PropertyReply wm_class = take_if_sent(desktop, cookies.wm_class);
    PropertyReply machine = take_if_sent(desktop, cookies.machine);
    PropertyReply window_type = take_if_sent(desktop, cookies.window_type);
    PropertyReply net_state = take_if_sent(desktop, cookies.net_state);
    PropertyReply wm_state = take_if_sent(desktop, cookies.wm_state);
    // Asked and not answered: the window has gone.
    auto failed = [](xcb_get_property_cookie_t cookie, const PropertyReply& reply) {
        return cookie.sequence && !reply;
    };
    if ((cookies.attributes.sequence && !attributes) || failed(cookies.transient_for, transient) ||
        failed(cookies.net_name, net_name) || failed(cookies.machine, machine) ||
        failed(cookies.window_type, window_type) || failed(cookies.net_state, net_state) ||
        failed(cookies.name, name) || failed(cookies.wm_class, wm_class) || failed(cookies.wm_state, wm_state)) {
        if (cookies.kept)
            cookies.kept->forget(cookies.window);
        return std::nullopt;
    }

    std::optional<RootChildState> shown = cookies.known;
    if (attributes) {
        shown = RootChildState { attributes->map_state != XCB_MAP_STATE_UNMAPPED, attributes->override_redirect != 0 };
        if (cookies.root_child)
            desktop.root_children->learned(cookies.window, *shown, cookies.attributes.sequence);
    }
    Fields fields;
    fields.window.id = cookies.window;
    if (!shown)
        fields.window.visible = true; // in the window manager's list
    else if (std::optional<uint32_t> state = first_long(wm_state))
        fields.window.visible = *state == kNormalState || *state == kIconicState;
    else
        fields.window.visible = shown->mapped;
    fields.visible_from_state = cookies.wm_state_if_unmapped && shown && !shown->mapped && !cookies.wm_state.sequence;
    fields.override_redirect = shown && shown->override_redirect;

    KeptValues values = cookies.values;
    take_kept(desktop, cookies, transient, window_type, machine, wm_class, values);
    // An empty _NET_WM_NAME says nothing: WM_NAME may still name the window.
    std::string_view net_title = bytes_of(net_name).substr(0, bytes_of(net_name).find('\0'));
    if (cookies.net_name.sequence)
        values.net_name = !net_title.empty();
    if (cookies.kept)
        keep_answers(cookies, values);

    // Windows that ask to be left out of task lists are the shell's too.
    fields.window.tool_window = values.shell_type || names_atom(net_state, { atoms._NET_WM_STATE_SKIP_TASKBAR });
    if (values.owner && *values.owner != desktop.root)
        fields.window.owner = *values.owner;
    if (!net_title.empty())
        fields.window.title = decode_text(bytes_of(net_name), atoms.UTF8_STRING, desktop, cut_short(net_name));
    else if (name)
        fields.window.title = decode_text(bytes_of(name), name->type, desktop, cut_short(name));
    else
        fields.title_from_name = true;
    if (cookies.class_wanted)
        fields.window.class_name = values.class_name;
    fields.machine = values.machine;
    return fields;
}

// The second round, for the few windows that need it: WM_NAME for those
// that had no _NET_WM_NAME, WM_STATE for the unmapped ones of a desktop
// without a window manager. A window that vanished since the first round is
// dropped, as it would have been had it gone a moment sooner.
void take_second_round(const Desktop& desktop, std::vector<std::optional<Fields>>& fields)
{
    struct Question {
        size_t index;
        xcb_get_property_cookie_t name;
        xcb_get_property_cookie_t state;
    };
    std::vector<Question> cookies;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i] || (!fields[i]->title_from_name && !fields[i]->visible_from_state))
            continue;
        auto window = static_cast<xcb_window_t>(fields[i]->window.id);
        cookies.push_back(Question {
            i,
            fields[i]->title_from_name
                ? ask_property(desktop, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs)
                : xcb_get_property_cookie_t {},
            fields[i]->visible_from_state
                ? ask_property(desktop, window, desktop.atoms->WM_STATE, desktop.atoms->WM_STATE, 1)
                : xcb_get_property_cookie_t {},
        });
    }
    for (const Question& asked : cookies) {
        PropertyReply name = take_if_sent(desktop, asked.name);
        PropertyReply state = take_if_sent(desktop, asked.state);
        if ((asked.name.sequence && !name) || (asked.state.sequence && !state)) {
            fields[asked.index].reset();
            continue;
        }
        Fields& field = *fields[asked.index];
        if (name)
            field.window.title = decode_text(bytes_of(name), name->type, desktop, cut_short(name));
        // Left by a manager that has gone: minimized rather than closed.
        if (std::optional<uint32_t> value = first_long(state))
            field.window.visible = *value == kNormalState || *value == kIconicState;
    }
}

// X-Resource requests for the local process id of each client owning one of
// the windows; none when the server cannot answer them.
std::vector<xcb_res_query_client_ids_cookie_t> ask_client_processes(const Desktop& desktop, const std::vector<xcb_window_t>& windows)
{
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    if (!desktop.has_client_ids)
        return cookies;
    std::vector<xcb_res_client_id_spec_t> specs;
    std::unordered_set<uint32_t> seen;
    for (xcb_window_t window : windows) {
        if (seen.insert(window & ~desktop.resource_id_mask).second)
            specs.push_back(xcb_res_client_id_spec_t { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID });
    }
    for (size_t start = 0; start < specs.size(); start += kSpecsPerRequest) {
        size_t count = std::min(kSpecsPerRequest, specs.size() - start);
        cookies.push_back(xcb_res_query_client_ids(desktop.connection, static_cast<uint32_t>(count), specs.data() + start));
    }
    return cookies;
}

// The process of each client by client id base. Clients of other hosts have
// none; nothing at all when the server could not answer.
std::optional<std::unordered_map<uint32_t, uint32_t>> take_client_processes(
    const Desktop& desktop, const std::vector<xcb_res_query_client_ids_cookie_t>& cookies)
{
    if (!desktop.has_client_ids)
        return std::nullopt;
    std::unordered_map<uint32_t, uint32_t> processes;
    bool answered = true;
    for (xcb_res_query_client_ids_cookie_t cookie : cookies) {
        auto reply = collect<xcb_res_query_client_ids_reply_t>(desktop.connection, xcb_res_query_client_ids_reply, cookie);
        if (!reply) {
            answered = false;
            continue;
        }
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
            const auto& [client, length] = *it.data;
            if (!(client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || length < 4)
                continue;
            uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid)
                processes[client.client & ~desktop.resource_id_mask] = pid;
        }
    }
    if (!answered)
        return std::nullopt;
    return processes;
}

// The process that owns the window on this machine. A window that names
// another machine gets none even when the server knows a local client for
// it: that client only forwards (an ssh tunnel), and ending it is not ending
// the program.
std::optional<uint32_t> owning_process(const Desktop& desktop, const Fields& fields,
                                       const std::optional<std::unordered_map<uint32_t, uint32_t>>& processes)
{
    if (fields.machine && *fields.machine != desktop.host)
        return std::nullopt;
    // Only the server knows: any window can put any id in _NET_WM_PID.
    if (!processes)
        return std::nullopt;
    auto found = processes->find(static_cast<uint32_t>(fields.window.id) & ~desktop.resource_id_mask);
    if (found == processes->end())
        return std::nullopt;
    return found->second;
}

// Every request of one listing, sent before any reply is read.
struct Batch {
    Asked asked;
    std::vector<FieldCookies> fields;
    std::vector<xcb_res_query_client_ids_cookie_t> processes;
};

Batch ask_batch(const Desktop& desktop, const std::vector<xcb_window_t>& windows, const Asked& asked)
{
    Batch batch { asked, {}, {} };
    batch.fields.reserve(windows.size());
    for (xcb_window_t window : windows)
        batch.fields.push_back(ask_fields(desktop, window, asked));
    if (!asked.class_and_title_only)
        batch.processes = ask_client_processes(desktop, windows);
    return batch;
}

// The answers in the order the windows were given.
std::vector<std::optional<Fields>> take_batch(const Desktop& desktop, const Batch& batch)
{
    std::vector<std::optional<Fields>> fields;
    fields.reserve(batch.fields.size());
    for (const FieldCookies& cookie : batch.fields)
        fields.push_back(take_fields(desktop, cookie));
    if (!batch.asked.name_at_once)
        take_second_round(desktop, fields);
    auto processes = take_client_processes(desktop, batch.processes);
    for (std::optional<Fields>& field : fields) {
        if (field)
            field->window.process_id = owning_process(desktop, *field, processes);
    }
    return fields;
}

std::vector<std::optional<Fields>> fetch_fields(const Desktop& desktop, const std::vector<xcb_window_t>& windows, const Asked& asked)
{
    return take_batch(desktop, ask_batch(desktop, windows, asked));
}

std::vector<xcb_window_t> children_of(const Reply<xcb_query_tree_reply_t>& tree)
{
    if (!tree)
        return {};
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// A manager that has gone leaves its property behind on the root; the
// check window itself names itself only while the manager lives.
bool check_window_alive(const Desktop& desktop, xcb_window_t check)
{
    std::optional<uint32_t> self = first_long(
        take_property(desktop, ask_property(desktop, check, desktop.atoms->_NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1)));
    return self == check;
}

// How the desktop's windows were found, which decides what is listed.
enum class Source {
    ClientList,   // the window manager's stacking list
    ManagedState, // WM_STATE on the root's children or one level down
    RootChildren, // no window manager: the root's children themselves
};

// Under a window manager that frames windows but keeps no stacking list,
// each child of the root is a frame with the client (the window carrying
// WM_STATE) one level down, or the client itself.
std::vector<xcb_window_t> clients_below(const Desktop& desktop, const std::vector<xcb_window_t>& top)
{
    struct Probe {
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<Probe> probes;
    probes.reserve(top.size());
    for (xcb_window_t window : top)
        probes.push_back(Probe { ask_property(desktop, window, desktop.atoms->WM_STATE, XCB_GET_PROPERTY_TYPE_ANY, 0),
                                 xcb_query_tree(desktop.connection, window) });
    std::vector<std::optional<xcb_window_t>> found(top.size());
    std::vector<std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>>> below(top.size());
    for (size_t i = 0; i < top.size(); ++i) {
        PropertyReply state = take_property(desktop, probes[i].state);
        auto tree = collect<xcb_query_tree_reply_t>(desktop.connection, xcb_query_tree_reply, probes[i].tree);
        if (present(state)) {
            found[i] = top[i];
            continue;
        }
        for (xcb_window_t child : children_of(tree))
            below[i].emplace_back(child, ask_property(desktop, child, desktop.atoms->WM_STATE, XCB_GET_PROPERTY_TYPE_ANY, 0));
    }
    std::vector<xcb_window_t> clients;
    for (size_t i = 0; i < top.size(); ++i) {
        for (auto& [child, cookie] : below[i]) {
            PropertyReply state = take_property(desktop, cookie);
            if (!found[i] && present(state))
                found[i] = child;
        }
        if (found[i])
            clients.push_back(*found[i]);
    }
    return clients;
}

// The manager's stacking list, bottom to top, each window once, at most the
// topmost kMostWindows of it.
std::vector<xcb_window_t> stacking_list(const Desktop& desktop, PropertyReply list)
{
    if (list->format == 32 && list->bytes_after > 0) {
        uint32_t longs = static_cast<uint32_t>(xcb_get_property_value_length(list.get()) / 4 + list->bytes_after / 4);
        list = take_property(desktop, xcb_get_property(desktop.connection, 0, desktop.root, desktop.atoms->_NET_CLIENT_LIST_STACKING,
                                                       XCB_ATOM_WINDOW, longs - kMostWindows, kMostWindows));
    }
    std::vector<xcb_window_t> windows = windows_of(list);
    std::unordered_set<xcb_window_t> seen;
    std::erase_if(windows, [&](xcb_window_t window) { return !seen.insert(window).second; });
    return windows;
}

// The desktop's windows topmost first, without our own screen.
std::vector<xcb_window_t> to_ask(const Desktop& desktop, const std::vector<xcb_window_t>& bottom_to_top)
{
    std::vector<xcb_window_t> asked;
    asked.reserve(bottom_to_top.size());
    for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) {
        if (*it != desktop.own_screen)
            asked.push_back(*it);
    }
    return asked;
}

// The candidate windows bottom to top, where they came from, and what was
// asked about them: one round to find them and one for every question. The
// common cases need no more: under a window manager with a stacking list,
// the check that the manager still runs travels with the questions; with
// nobody holding the root's substructure redirect there is no window
// manager at all, nothing is framed, and the root's children are asked
// about at once.
struct Listing {
    Source source;
    std::vector<xcb_window_t> bottom_to_top;
    std::vector<std::optional<Fields>> fields; // topmost first, own screen left out
};

Listing list_and_ask(const Desktop& desktop, const Asked& asked)
{
    const Atoms& atoms = *desktop.atoms;
    auto check_cookie = ask_property(desktop, desktop.root, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
    auto list_cookie = ask_property(desktop, desktop.root, atoms._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, kMostWindows);
    auto tree_cookie = xcb_query_tree(desktop.connection, desktop.root);
    auto root_cookie = xcb_get_window_attributes(desktop.connection, desktop.root);
    std::optional<uint32_t> check = first_long(take_property(desktop, check_cookie));
    PropertyReply list = take_property(desktop, list_cookie);
    auto tree = collect<xcb_query_tree_reply_t>(desktop.connection, xcb_query_tree_reply, tree_cookie);
    auto root = collect<xcb_get_window_attributes_reply_t>(desktop.connection, xcb_get_window_attributes_reply, root_cookie);
    // What XCB has read by now brings what the events tell (the root's
    // children, what changed of the windows) up to the moment of the tree,
    // or later.
    if (desktop.observe_events)
        desktop.observe_events();

    bool claimed = check.has_value();
    xcb_window_t check_window = check.value_or(XCB_WINDOW_NONE);
    if (claimed && present(list)) {
        std::vector<xcb_window_t> clients = stacking_list(desktop, std::move(list));
        auto alive_cookie = ask_property(desktop, check_window, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
        Asked in_list = asked;
        in_list.in_manager_list = true;
        Batch batch = ask_batch(desktop, to_ask(desktop, clients), in_list);
        bool alive = first_long(take_property(desktop, alive_cookie)) == check_window;
        std::vector<std::optional<Fields>> fields = take_batch(desktop, batch);
        if (alive)
            return { Source::ClientList, std::move(clients), std::move(fields) };
        claimed = false;
    }
    std::vector<xcb_window_t> top = children_of(tree);
    bool redirected = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    bool manager = claimed && check_window_alive(desktop, check_window);
    if (manager || redirected) {
        std::vector<xcb_window_t> clients = clients_below(desktop, top);
        if (manager || !clients.empty()) {
            Asked with_state = asked;
            with_state.wm_state = true;
            std::vector<std::optional<Fields>> fields = fetch_fields(desktop, to_ask(desktop, clients), with_state);
            return { Source::ManagedState, std::move(clients), std::move(fields) };
        }
    }
    // A window left with WM_STATE by a manager that has gone says in it
    // whether it was minimized rather than closed.
    Asked with_state = asked;
    with_state.wm_state_if_unmapped = !asked.class_and_title_only;
    with_state.root_children = true;
    std::vector<std::optional<Fields>> fields = fetch_fields(desktop, to_ask(desktop, top), with_state);
    return { Source::RootChildren, std::move(top), std::move(fields) };
}

} // namespace

std::u16string decode_text(std::string_view bytes, xcb_atom_t type, const Desktop& desktop, bool cut)
{
    size_t nul = bytes.find('\0');
    bytes = bytes.substr(0, nul);
    // Past a NUL nothing counts, so the cut does not matter there.
    if (cut && nul == std::string_view::npos) {
        TextEncoding encoding = type == desktop.atoms->UTF8_STRING     ? TextEncoding::Utf8
                                : type == desktop.atoms->COMPOUND_TEXT ? TextEncoding::CompoundText
                                                                       : TextEncoding::SingleByte;
        bytes = whole_characters(bytes, encoding);
    }
    if (type == desktop.atoms->UTF8_STRING)
        return from_utf8(bytes);
    // Xlib knows the character sets of COMPOUND_TEXT; a text it cannot
    // convert is shown byte by byte, which is wrong but safe.
    if (desktop.xlib) {
        if (std::optional<std::string> utf8 = desktop.xlib->to_utf8(bytes, type))
            return from_utf8(*utf8);
    }
    return latin1(bytes);
}

std::optional<xcb_window_t> running_window_manager(const Desktop& desktop)
{
    const Atoms& atoms = *desktop.atoms;
    std::optional<uint32_t> check =
        first_long(take_property(desktop, ask_property(desktop, desktop.root, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1)));
    if (!check || !check_window_alive(desktop, *check))
        return std::nullopt;
    return *check;
}

bool window_manager_supports(const Desktop& desktop, xcb_atom_t hint)
{
    if (!running_window_manager(desktop))
        return false;
    std::vector<xcb_window_t> supported = windows_of(
        take_property(desktop, ask_property(desktop, desktop.root, desktop.atoms->_NET_SUPPORTED, XCB_ATOM_ATOM, kListLongs)));
    return std::find(supported.begin(), supported.end(), hint) != supported.end();
}

std::vector<ForeignWindow> list_top_levels(const Desktop& desktop, WindowFields wanted)
{
    bool search = wanted == WindowFields::ClassAndTitle;
    auto [source, bottom_to_top, fields] =
        list_and_ask(desktop, Asked { .class_name = search, .class_and_title_only = search, .keep = true });
    // What was kept of windows no longer there goes.
    if (desktop.kept)
        desktop.kept->keep_only(bottom_to_top);

    std::vector<ForeignWindow> listing;
    listing.reserve(bottom_to_top.size());
    bool own_placed = false;
    size_t next = 0;
    for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) {
        if (*it == desktop.own_screen) {
            if (!own_placed)
                listing.push_back(ForeignWindow { kOwnScreen });
            own_placed = true;
            continue;
        }
        std::optional<Fields>& field = fields[next++];
        if (!field)
            continue;
        // Without a window manager, override-redirect windows are menus and
        // tooltips, not applications.
        if (source == Source::RootChildren && field->override_redirect)
            continue;
        listing.push_back(std::move(field->window));
    }
    return listing;
}

std::optional<ForeignWindow> query_top_level(const Desktop& desktop, xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE || window == desktop.own_screen)
        return std::nullopt;
    std::vector<std::optional<Fields>> fields =
        fetch_fields(desktop, { window }, Asked { .class_name = true, .name_at_once = true, .wm_state = true });
    if (!fields[0])
        return std::nullopt;
    return std::move(fields[0]->window);
}

} // namespace veltrane::platform::x11
