// Reading the desktop's XSETTINGS: the manager owns the selection
// _XSETTINGS_S<screen>, and its window carries the settings in one property.
#include "display/x11/x11_settings.h"

#include "display/x11/xcb_handles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace veltrane::platform::x11 {

namespace {

// The type decides how many bytes a setting's value takes, so a number outside these three leaves
// no way to find the next setting.
enum class SettingType : uint8_t { Integer = 0, String = 1, Color = 2 };

// Reads the settings data in the byte order its first byte names.
class SettingsReader {
public:
    explicit SettingsReader(std::span<const uint8_t> data) : data_(data) {}

    // Must succeed before card16 or card32 is called, since both depend on big_endian_. The first
    // byte is checked in place, then dropped together with the three after it. Empty data, as when
    // no manager runs, fails here.
    bool byte_order()
    {
        if (data_.empty() || data_[0] > 1)
            return false;
        big_endian_ = data_[0] == 1;
        return skip(4);
    }
    std::optional<uint8_t> card8()
    {
        if (offset_ + 1 > data_.size())
            return std::nullopt;
        return data_[offset_++];
    }
    std::optional<uint16_t> card16()
    {
        if (offset_ + 2 > data_.size())
            return std::nullopt;
        uint16_t a = data_[offset_], b = data_[offset_ + 1];
        offset_ += 2;
        // The bytes 01 02 give 0x0102 (258) in big-endian data and 0x0201 (513) in little-endian
        // data.
        return static_cast<uint16_t>(big_endian_ ? (a << 8) | b : (b << 8) | a);
    }
    std::optional<uint32_t> card32()
    {
        if (offset_ + 4 > data_.size())
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Takes the most significant byte first in either order: indexes 0 to 3 for big-endian
            // data, 3 down to 0 for little-endian.
            uint32_t byte = data_[offset_ + (big_endian_ ? i : 3 - i)];
            value = (value << 8) | byte;
        }
        offset_ += 4;
        return value;
    }
    // The view points into the data rather than at a copy, so it lasts as long as the data does. A
    // length of 5 is followed by 3 bytes of padding; the outer remainder makes that 0, not 4, for
    // a length of 8. Text whose padding is missing counts as malformed, even at the very end.
    std::optional<std::string_view> text(size_t length)
    {
        if (offset_ + length > data_.size())
            return std::nullopt;
        std::string_view value(reinterpret_cast<const char*>(data_.data() + offset_), length);
        offset_ += length;
        // Names and strings are padded to four bytes.
        if (!skip((4 - length % 4) % 4))
            return std::nullopt;
        return value;
    }
    bool skip(size_t count)
    {
        if (offset_ + count > data_.size())
            return false;
        offset_ += count;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    // Each read checks the bytes left against this before it moves, and may end exactly at the end
    // of the data.
    size_t offset_ = 0;
    bool big_endian_ = false;
};

} // namespace

// Settings vary in length, so those before the wanted one are parsed in full to find where it
// starts. The first integer of that name wins; a string or color of the same name is passed over.
// Damage before the match gives nothing, damage after it goes unnoticed.
std::optional<int32_t> find_integer_setting(std::span<const uint8_t> data, std::string_view name)
{
    SettingsReader reader(data);
    if (!reader.byte_order())
        return std::nullopt;
    // Read to move past it; its value is not used.
    std::optional<uint32_t> serial = reader.card32();
    std::optional<uint32_t> count = reader.card32();
    if (!serial || !count)
        return std::nullopt;
    // The count comes from the data, but one too large does no harm: the first read past the end
    // returns.
    for (uint32_t i = 0; i < *count; ++i) {
        std::optional<uint8_t> type = reader.card8();
        // Each step runs if the one before it succeeded, so a setting with a name also has a type,
        // and *type below holds a value.
        std::optional<uint16_t> name_length = (type && reader.skip(1)) ? reader.card16() : std::nullopt;
        std::optional<std::string_view> setting = name_length ? reader.text(*name_length) : std::nullopt;
        if (!setting || !reader.card32()) // last-change serial
            return std::nullopt;
        switch (static_cast<SettingType>(*type)) {
        case SettingType::Integer: {
            std::optional<uint32_t> value = reader.card32();
            if (!value)
                return std::nullopt;
            // Compared after the value is read, so that on a mismatch the reader already stands at
            // the next setting.
            if (*setting == name)
                return static_cast<int32_t>(*value);
            break;
        }
        case SettingType::String: {
            std::optional<uint32_t> length = reader.card32();
            if (!length || !reader.text(*length))
                return std::nullopt;
            break;
        }
        case SettingType::Color:
            if (!reader.skip(8))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// The settings manager's data, or nothing when no manager runs.
std::vector<uint8_t> read_settings_data(xcb_connection_t* connection, int screen_number)
{
    std::string selection = "_XSETTINGS_S" + std::to_string(screen_number);
    constexpr std::string_view kProperty = "_XSETTINGS_SETTINGS";
    // Asks for the atom without creating it. Both requests go out before either reply is awaited,
    // which saves a round trip.
    xcb_intern_atom_cookie_t selection_cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.data());
    xcb_intern_atom_cookie_t property_cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(kProperty.size()), kProperty.data());
    auto selection_atom = collect<xcb_intern_atom_reply_t>(connection, xcb_intern_atom_reply, selection_cookie);
    auto property_atom = collect<xcb_intern_atom_reply_t>(connection, xcb_intern_atom_reply, property_cookie);
    // Atoms that do not exist yet mean no manager ever ran.
    if (!selection_atom || !property_atom || selection_atom->atom == XCB_ATOM_NONE || property_atom->atom == XCB_ATOM_NONE)
        return {};
    auto owner = collect<xcb_get_selection_owner_reply_t>(connection, xcb_get_selection_owner_reply,
                                                          xcb_get_selection_owner(connection, selection_atom->atom));
    // The atoms outlive the manager that made them, so the selection may exist with no owner.
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return {};
    // The length counts four-byte units, so up to 256 KiB are read.
    auto settings = collect<xcb_get_property_reply_t>(
        connection, xcb_get_property_reply,
        xcb_get_property(connection, 0, owner->owner, property_atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64 * 1024));
    // A window without the property answers with format 0, which ends here too.
    if (!settings || settings->format != 8)
        return {};
    auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(settings.get()));
    return std::vector<uint8_t>(bytes, bytes + xcb_get_property_value_length(settings.get()));
}

// A property of a type other than STRING comes back without its value and gives an empty text.
std::string read_resources(xcb_connection_t* connection, xcb_window_t root)
{
    auto resources = collect<xcb_get_property_reply_t>(
        connection, xcb_get_property_reply,
        xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 64 * 1024));
    if (!resources || resources->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(resources.get())),
                       static_cast<size_t>(xcb_get_property_value_length(resources.get())));
}

// Beyond any screen made; a setting past it is a mistake.
constexpr int kMaxScale = 8;

// A DPI as a whole scale: 96 is 1, 192 is 2; halfway rounds up.
int scale_for_dpi(double dpi) { return static_cast<int>(std::floor(dpi / 96.0 + 0.5)); }

} // namespace

// Does not fail as a whole: whatever is missing or malformed leaves its own field empty, and
// screen_scale falls back on the next source.
DesktopSettings read_desktop_settings(xcb_connection_t* connection, int screen_number, xcb_window_t root)
{
    DesktopSettings settings;
    std::vector<uint8_t> data = read_settings_data(connection, screen_number);
    settings.double_click_time = find_integer_setting(data, "Net/DoubleClickTime");
    settings.window_scaling_factor = find_integer_setting(data, "Gdk/WindowScalingFactor");
    settings.xft_dpi = find_integer_setting(data, "Xft/DPI");
    settings.resource_dpi = find_dpi_resource(read_resources(connection, root));
    return settings;
}

std::optional<double> find_dpi_resource(std::string_view resources)
{
    while (!resources.empty()) {
        size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // Moved on before any continue below, or the loop would not end. A last line without a
        // newline leaves nothing to read.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        // "*dpi" is meant for every program, Xft's readers among them.
        if (name != "Xft.dpi" && name != "Xft*dpi" && name != "*dpi")
            continue;
        // strtod needs a terminating NUL, which a view into the middle of the text lacks. It skips
        // the blanks after the colon: "Xft.dpi:\t144" gives 144.
        std::string value(line.substr(colon + 1));
        char* after = nullptr;
        double dpi = std::strtod(value.c_str(), &after);
        // A line without a positive number is passed over, and a later one may still answer.
        if (after != value.c_str() && dpi > 0)
            return dpi;
    }
    return std::nullopt;
}

// The first usable source decides alone: an Xft/DPI of 98304 is 96 DPI and gives 1, whatever
// gdk_scale says. 147456 is 144 DPI, and 144 / 96 + 0.5 rounds down to 2. gdk_scale may be null.
int screen_scale(const DesktopSettings& settings, const char* gdk_scale)
{
    int scale = 0;
    if (settings.window_scaling_factor && *settings.window_scaling_factor > 0)
        scale = *settings.window_scaling_factor;
    else if (settings.xft_dpi && *settings.xft_dpi > 0)
        scale = scale_for_dpi(*settings.xft_dpi / 1024.0);
    else if (settings.resource_dpi)
        scale = scale_for_dpi(*settings.resource_dpi);
    else if (gdk_scale && *gdk_scale)
        scale = std::atoi(gdk_scale);
    // Raises to 1 the 0 left by no source, by a gdk_scale that is no number, or by a DPI under 48.
    return std::clamp(scale, 1, kMaxScale);
}

} // namespace veltrane::platform::x11
