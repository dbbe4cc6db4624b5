// Window properties kept between listings, as the server's answers and
// events leave them.
#include "display/x11/x11_kept_properties.h"

#include <unordered_set>

namespace veltrane::platform::x11 {

namespace {

// Whether sequence a comes before b, across the wrap of the counter.
bool earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The values of Kept index the arrays in Known, so each has to stay below kKeptCount.
size_t slot(Kept property) { return static_cast<size_t>(property); }

// The WM_ atoms are fixed by the protocol, while the _NET_ ones come from the server at run time,
// so they are compared one by one. Nothing is returned for a property that is not kept.
std::optional<Kept> kept_as(xcb_atom_t atom, const Atoms& atoms)
{
    if (atom == XCB_ATOM_WM_CLASS)
        return Kept::Class;
    if (atom == XCB_ATOM_WM_TRANSIENT_FOR)
        return Kept::TransientFor;
    if (atom == XCB_ATOM_WM_CLIENT_MACHINE)
        return Kept::Machine;
    if (atom == atoms._NET_WM_WINDOW_TYPE)
        return Kept::WindowType;
    if (atom == atoms._NET_WM_NAME)
        return Kept::NetName;
    return std::nullopt;
}

} // namespace

void KeptProperties::changed(xcb_window_t window, xcb_atom_t atom, uint32_t sequence, const Atoms& atoms)
{
    std::optional<Kept> property = kept_as(atom, atoms);
    auto found = windows_.find(window);
    if (!property || found == windows_.end())
        return;
    Known& known = found->second;
    size_t at = slot(*property);
    // News older than the answer kept is in the answer already.
    if (known.heard[at] && earlier(sequence, known.since[at]))
        return;
    // Only the flag falls: the old value stays in values, and knows() tells that it no longer
    // counts.
    known.known[at] = false;
    known.heard[at] = true;
    // From here learned() refuses answers up to this sequence. An event carries the number of the
    // last request the server had handled, so a change at 20 came after answer 20 was made, and
    // only answer 21 or later can hold the new value.
    known.since[at] = sequence;
}

// The window with this id was destroyed, or another made under it: what was
// kept since an earlier selection is of a window that is gone.
void KeptProperties::ended(xcb_window_t window, uint32_t sequence)
{
    auto found = windows_.find(window);
    // With the selection at 50, a DestroyNotify at 48 is about an earlier window of this id and
    // leaves the entry; one at 50 or later removes it.
    if (found != windows_.end() && !earlier(sequence, found->second.watched))
        windows_.erase(found);
}

void KeptProperties::notice(const xcb_generic_event_t& event, const Atoms& atoms)
{
    uint32_t sequence = event.full_sequence;
    // The top bit marks events another client sent with SendEvent; masked off, they are handled
    // like the server's own.
    switch (event.response_type & 0x7F) {
    case 0: {
        // The selection of a window's events failed: it had gone already.
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        auto found = windows_.find(error.resource_id);
        // The sequence has to match exactly, so that the failure of an older selection does not
        // remove an entry made by a newer one.
        if (error.error_code == XCB_WINDOW && error.major_code == XCB_CHANGE_WINDOW_ATTRIBUTES &&
            found != windows_.end() && found->second.watched == error.full_sequence)
            windows_.erase(found);
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        changed(change.window, change.atom, sequence, atoms);
        return;
    }
    case XCB_CREATE_NOTIFY:
        ended(reinterpret_cast<const xcb_create_notify_event_t&>(event).window, sequence);
        return;
    case XCB_DESTROY_NOTIFY:
        ended(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window, sequence);
        return;
    default:
        return;
    }
}

std::optional<uint32_t> KeptProperties::watched_since(xcb_window_t window) const
{
    auto found = windows_.find(window);
    if (found == windows_.end())
        return std::nullopt;
    return found->second.watched;
}

void KeptProperties::watched_by(xcb_window_t window, uint32_t request)
{
    // A new selection starts afresh: nothing known before it counts.
    windows_[window] = Known { .watched = request };
}

bool KeptProperties::knows(xcb_window_t window, Kept property) const
{
    auto found = windows_.find(window);
    return found != windows_.end() && found->second.known[slot(property)];
}

// Returns a copy, with defaults for an unknown window. A field may be out of date unless knows()
// is true for its property.
KeptValues KeptProperties::values(xcb_window_t window) const
{
    auto found = windows_.find(window);
    return found == windows_.end() ? KeptValues {} : found->second.values;
}

void KeptProperties::learned(xcb_window_t window, Kept property, uint32_t sequence, const KeptValues& values)
{
    auto found = windows_.find(window);
    // An answer has to come after the selection: with the selection at 10, a change between answer
    // 9 and the selection would bring no event, so 9 is refused and 11 is taken.
    if (found == windows_.end() || !earlier(found->second.watched, sequence))
        return;
    Known& known = found->second;
    size_t at = slot(property);
    if (known.heard[at] && !earlier(known.since[at], sequence))
        return;
    known.known[at] = true;
    known.heard[at] = true;
    known.since[at] = sequence;
    // Only the field of this property is copied, so the other fields of the argument may be left
    // unset.
    switch (property) {
    case Kept::Class:
        known.values.class_name = values.class_name;
        break;
    case Kept::TransientFor:
        known.values.owner = values.owner;
        break;
    case Kept::WindowType:
        known.values.shell_type = values.shell_type;
        break;
    case Kept::Machine:
        known.values.machine = values.machine;
        break;
    case Kept::NetName:
        known.values.net_name = values.net_name;
        break;
    }
}

void KeptProperties::keep_only(const std::vector<xcb_window_t>& windows)
{
    // An empty list forgets every window. The selection's sequence goes with the entry, so
    // learned() keeps nothing for a dropped window until watched_by() is called again.
    std::unordered_set<xcb_window_t> keep(windows.begin(), windows.end());
    std::erase_if(windows_, [&](const auto& entry) { return !keep.count(entry.first); });
}

} // namespace veltrane::platform::x11
