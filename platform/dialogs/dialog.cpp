// Dialogs built from templates, and the dialog window class.
#include "dialogs/dialog.h"

#include "base/text.h"
#include "dialogs/modal.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"
#include "window/window.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace veltrane::platform {

namespace {

// Dialog fonts are given in points; our display counts 96 pixels an inch.
constexpr int kPixelsPerInch = 96;

// Lets a unique_ptr own a GDI font: DeleteObject runs when the pointer is reset or destroyed, and
// never for a null handle.
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The record build_dialog keeps for a dialog, found by its window handle. It can be moved but not
// copied, because owned_font has a single owner.
struct DialogState {
    HWND dialog = nullptr;
    OwnedFont owned_font; // the template's font, freed with the dialog
    // The font in use: owned_font's handle, or the default font, which is not freed here.
    HFONT font = nullptr;
    // Kept so that map_dialog_rect converts with the same units the controls were laid out with.
    SIZE base_units {};
    HWND focus_control = nullptr; // where the keyboard goes when the dialog gets it
};

// Adding or erasing a record can move the others, so a pointer from state_of must not be held
// across anything that may create or destroy a dialog, such as a message to the dialog procedure.
std::vector<DialogState>& dialogs()
{
    static std::vector<DialogState> all;
    return all;
}

// Null while CreateWindowExW is still running for a dialog, since build_dialog adds the record
// afterwards, and null again from WM_NCDESTROY on.
DialogState* state_of(HWND dialog)
{
    for (DialogState& state : dialogs()) {
        if (state.dialog == dialog)
            return &state;
    }
    return nullptr;
}

// Erasing the record also frees the template's font through OwnedFont. A window without a record
// is left alone.
void forget_dialog(HWND dialog)
{
    std::erase_if(dialogs(), [&](const DialogState& state) { return state.dialog == dialog; });
}

// Rounds to the nearest whole number, halves away from zero. Division truncates toward zero, so a
// negative value is negated first: 10 / 4 gives (10 + 2) / 4 = 3, and -10 / 4 gives -3. The
// divisor must be positive.
int round_div(int value, int divisor)
{
    int half = divisor / 2;
    return value >= 0 ? (value + half) / divisor : -((-value + half) / divisor);
}

// The predefined classes that items name by ordinal.
std::u16string item_class_name(const TemplateName& name)
{
    if (name.kind == TemplateName::Kind::String)
        return name.text;
    switch (name.ordinal) {
    case kButtonClassOrdinal:
        return u"BUTTON";
    case kEditClassOrdinal:
        return u"EDIT";
    case kStaticClassOrdinal:
        return u"STATIC";
    case kListBoxClassOrdinal:
        return u"LISTBOX";
    case kScrollBarClassOrdinal:
        return u"SCROLLBAR";
    case kComboBoxClassOrdinal:
        return u"COMBOBOX";
    default:
        // Any other ordinal becomes the "#number" form of a class name, so 200 gives "#200".
        // Creation then fails unless such a class is registered.
        return u"#" + from_utf8(std::to_string(name.ordinal));
    }
}

// A template without a class gets the standard dialog class; a named class is used as it stands
// and must route its messages to DefDlgProcW to behave as a dialog.
std::u16string dialog_class_name(const TemplateName& name)
{
    switch (name.kind) {
    case TemplateName::Kind::None:
        return kDialogClassName;
    case TemplateName::Kind::String:
        return name.text;
    case TemplateName::Kind::Ordinal:
        break;
    }
    return u"#" + from_utf8(std::to_string(name.ordinal));
}

// A title given by ordinal reaches the control as 0xFFFF and the ordinal, as
// the static control expects for its icon.
std::u16string item_title(const TemplateName& title)
{
    // Ordinal 101 becomes the two units 0xFFFF and 101, which load_named_icon turns back into
    // resource 101.
    if (title.kind == TemplateName::Kind::Ordinal)
        return std::u16string { char16_t(0xFFFF), char16_t(title.ordinal) };
    return title.text;
}

OwnedFont make_template_font(const DialogFont& font)
{
    LOGFONTW description {};
    // A negative height asks for the height of the characters, not of the whole line cell. 9
    // points give round_div(864, 72) = 12, so lfHeight is -12.
    description.lfHeight = -font_pixel_height(font.point_size);
    description.lfWeight = FW_NORMAL;
    // A long face name is cut to leave room for the terminator, which the zeroed structure already
    // holds.
    size_t length = std::min<size_t>(font.face.size(), std::size(description.lfFaceName) - 1);
    std::copy_n(font.face.begin(), length, description.lfFaceName);
    return OwnedFont(CreateFontIndirectW(&description));
}

// Where the dialog's window goes: its client area at the template's place
// (on the owner's client area, or centred on the work area with DS_CENTER),
// the frame around it, all of it kept on the screen.
RECT dialog_window_rect(const DialogTemplate& dialog, SIZE base, HWND owner)
{
    // The window does not exist yet, so a stand-alone Window carrying just the two styles is
    // enough to ask for the frame's thickness.
    Window probe;
    probe.style = dialog.style;
    probe.ex_style = dialog.ex_style;
    FrameInsets insets = frame_insets(probe);
    // The template gives the size of the client area; the frame is added around it. With base.cx
    // 6, a cx of 100 is 150 pixels plus the left and right insets.
    int width = dialog_x_to_pixels(dialog.cx, base) + insets.left + insets.right;
    int height = dialog_y_to_pixels(dialog.cy, base) + insets.top + insets.bottom;
    int x = dialog_x_to_pixels(dialog.x, base);
    int y = dialog_y_to_pixels(dialog.y, base);
    // A child's place is relative to its parent's client area, so it is neither offset by the
    // owner nor kept within the work area.
    if (dialog.style & WS_CHILD)
        return RECT { x, y, x + width, y + height };
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres the whole window, frame included: a width of 180 in a work area from 0 to 240 starts
    // at 30.
    if (dialog.style & DS_CENTER) {
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    } else {
        POINT origin {};
        // Without an owner window the origin stays at 0, 0 and the template's place counts from
        // the screen's corner.
        if (Window* owner_window = find_window(owner)) {
            RECT client = client_rect_on_screen(*owner_window);
            origin = POINT { client.left, client.top };
        }
        // Moving back by the insets puts the client area, not the frame, at the template's place.
        x += origin.x - insets.left;
        y += origin.y - insets.top;
    }
    // The left and top limits are applied last and so win for a dialog larger than the work area.
    // With a work area from 0 to 240 and a width of 300, min gives at most -60 and max brings it
    // to 0, so the title stays reachable and the right side runs off.
    x = std::max<int>(work.left, std::min<int>(x, work.right - width));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
    return RECT { x, y, x + width, y + height };
}

// A window that was not made, by the last error CreateWindowExW left; an
// unknown class when it left none.
Unexpected<DWORD> creation_failure()
{
    // Must run straight after the failed creation, before another call can change the last error.
    DWORD error = GetLastError();
    return Unexpected { error ? error : static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS) };
}

Result<HWND> create_control(HINSTANCE instance, HWND dialog, const DialogItemTemplate& item, SIZE base)
{
    std::u16string class_name = item_class_name(item.window_class);
    std::u16string title = item_title(item.title);
    // Points into the template's own bytes, starting with the size word read_item put in front, so
    // the template must outlive this call. An item without data passes null.
    void* creation_data = item.creation_data.empty() ? nullptr : const_cast<BYTE*>(item.creation_data.data());
    // WS_CHILD is forced because it makes the menu argument count as the control's id, which
    // GetDlgItem later looks for.
    HWND control = CreateWindowExW(item.ex_style, class_name.c_str(), title.c_str(), item.style | WS_CHILD,
                                   dialog_x_to_pixels(item.x, base), dialog_y_to_pixels(item.y, base),
                                   dialog_x_to_pixels(item.cx, base), dialog_y_to_pixels(item.cy, base), dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, creation_data);
    if (!control)
        return creation_failure();
    return control;
}

// By its own style: at WM_INITDIALOG the dialog itself is not shown yet.
bool can_take_focus(HWND control)
{
    DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Takes the list's order as tab order and gives null when nothing qualifies. Callers list the
// children from GW_CHILD on, which stack_in_template_order has put in template order.
HWND first_tab_stop(const std::vector<HWND>& controls)
{
    for (HWND control : controls) {
        if ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) && can_take_focus(control))
            return control;
    }
    return nullptr;
}

// Controls stack in template order, the first on top, so that GW_CHILD and
// GW_HWNDNEXT walk them as the template lists them.
void stack_in_template_order(HWND dialog, const std::vector<HWND>& controls)
{
    Window* window = find_window(dialog);
    if (!window)
        return;
    // Children that did not come from the template, such as ones the dialog procedure made in the
    // meantime, are kept below the template's controls in their present order.
    std::vector<HWND> others;
    for (HWND child : window->children) {
        if (std::find(controls.begin(), controls.end(), child) == controls.end())
            others.push_back(child);
    }
    window->children = controls;
    window->children.insert(window->children.end(), others.begin(), others.end());
}

// Makes the dialog and its controls but leaves it hidden and without WM_INITDIALOG; the modal and
// modeless callers do those steps in their own order.
Result<HWND> build_dialog(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC procedure)
{
    OwnedFont owned_font;
    if ((dialog.style & DS_SETFONT) && dialog.font)
        owned_font = make_template_font(*dialog.font);
    // Also covers a template font that could not be made. The base units come from the font really
    // used, so the layout matches the text.
    HFONT font = owned_font ? owned_font.get() : default_font();
    SIZE base = font_base_units(font_description(font));
    RECT rect = dialog_window_rect(dialog, base, owner);
    std::u16string class_name = dialog_class_name(dialog.window_class);
    // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run.
    HWND window = CreateWindowExW(dialog.ex_style, class_name.c_str(), dialog.caption.c_str(),
                                  dialog.style & ~WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, owner, nullptr, instance, nullptr);
    if (!window)
        return creation_failure();
    // The record and the procedure are set before the first message below, so the procedure can
    // already map dialog units in WM_SETFONT. Messages sent during CreateWindowExW found neither
    // and got the defaults.
    dialogs().push_back(DialogState { window, std::move(owned_font), font, base, nullptr });
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    std::vector<HWND> controls;
    for (const DialogItemTemplate& item : dialog.items) {
        Result<HWND> control = create_control(instance, window, item, base);
        if (!control) {
            // One failed control fails the whole dialog. The error is already stored in control,
            // so destroying the window cannot replace it.
            DestroyWindow(window);
            return Unexpected { control.error() };
        }
        HWND made = *control;
        controls.push_back(made);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Done after the loop, when all the template's controls are known.
    stack_in_template_order(window, controls);
    return window;
}

// WM_INITDIALOG with the first tab stop; when the procedure answers TRUE,
// that control gets the keyboard once the dialog has it.
void initialize_dialog(HWND dialog, LPARAM parameter)
{
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        controls.push_back(child);
    HWND first = first_tab_stop(controls);
    LRESULT wants_focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter);
    // Looked up after the message, because the procedure may have destroyed this dialog or created
    // others, which moves the records. An answer of FALSE leaves focus_control null.
    if (DialogState* state = state_of(dialog); state && wants_focus)
        state->focus_control = first;
}

// The keyboard goes to the control chosen at WM_INITDIALOG, else to the first tab stop.
void give_focus_inside(HWND dialog)
{
    DialogState* state = state_of(dialog);
    HWND target = state ? state->focus_control : nullptr;
    // The chosen control may since have been destroyed, moved to another parent, hidden or
    // disabled; then the first tab stop is searched afresh.
    if (!target || !IsWindow(target) || !is_descendant(target, dialog) || !can_take_focus(target)) {
        std::vector<HWND> controls;
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            controls.push_back(child);
        target = first_tab_stop(controls);
    }
    // With no usable tab stop the keyboard stays with the dialog itself.
    if (target)
        SetFocus(target);
}

// What a dialog does with the messages its procedure leaves.
LRESULT default_dialog_message(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Closing is cancelling; the dialog procedure decides what that does.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_SETFOCUS:
        give_focus_inside(dialog);
        return 0;
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

} // namespace

// With base.cx 6, 7 units are 42 / 4 = 10.5, rounded to 11 pixels.
int dialog_x_to_pixels(int units, SIZE base) { return round_div(units * base.cx, 4); }

// With base.cy 13, 14 units are 182 / 8 = 22.75, rounded to 23 pixels.
int dialog_y_to_pixels(int units, SIZE base) { return round_div(units * base.cy, 8); }

// A point is 1/72 inch: 8 points are 768 / 72, rounded to 11 pixels.
int font_pixel_height(int point_size) { return round_div(point_size * kPixelsPerInch, 72); }

// The dialog procedure leaves a message to the defaults by returning 0. It must not call
// DefDlgProcW for that, since that call comes back here and into the procedure again.
LRESULT CALLBACK dialog_window_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Happens before the procedure sees the message, so is_dialog is already false there.
    if (message == WM_NCDESTROY)
        forget_dialog(dialog);
    // Read anew for each message, so a procedure replaced through DWLP_DLGPROC takes effect with
    // the next one.
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (procedure) {
        INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (handled) {
            // WM_INITDIALOG answers with the procedure's own value; the rest
            // with what the procedure left in DWLP_MSGRESULT.
            if (message == WM_INITDIALOG)
                return handled;
            // The procedure may have destroyed the dialog, and then there are no window bytes left
            // to read.
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        if (!IsWindow(dialog))
            return 0;
    }
    return default_dialog_message(dialog, message, wParam, lParam);
}

void register_dialog_class()
{
    WNDCLASSW dialog_class {};
    dialog_class.style = CS_DBLCLKS;
    dialog_class.lpfnWndProc = dialog_window_procedure;
    // Room for the window bytes behind DWLP_MSGRESULT and DWLP_DLGPROC.
    dialog_class.cbWndExtra = DLGWINDOWEXTRA;
    dialog_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dialog_class.lpszClassName = kDialogClassName;
    RegisterClassW(&dialog_class);
}

bool is_dialog(HWND window) { return IsWindow(window) && state_of(window); }

// Converts the four edges in place, and leaves rect untouched when it returns false. With base
// units 6 by 13, the point 4, 8 becomes 6, 13.
bool map_dialog_rect(HWND dialog, RECT& rect)
{
    DialogState* state = state_of(dialog);
    if (!state || !IsWindow(dialog))
        return false;
    rect.left = dialog_x_to_pixels(rect.left, state->base_units);
    rect.right = dialog_x_to_pixels(rect.right, state->base_units);
    rect.top = dialog_y_to_pixels(rect.top, state->base_units);
    rect.bottom = dialog_y_to_pixels(rect.bottom, state->base_units);
    return true;
}

Result<HWND> create_modeless_dialog(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC procedure,
                                    LPARAM parameter)
{
    Result<HWND> built = build_dialog(instance, dialog, owner, procedure);
    if (!built)
        return built;
    HWND made = *built;
    initialize_dialog(made, parameter);
    // The procedure may destroy the dialog during WM_INITDIALOG; the caller then gets an error,
    // not a dead handle.
    if (!IsWindow(made))
        return Unexpected { ERROR_INVALID_WINDOW_HANDLE };
    // Tests the template's style, since build_dialog took the bit off the window's own.
    if (dialog.style & WS_VISIBLE)
        ShowWindow(made, SW_SHOW);
    return made;
}

Result<INT_PTR> run_modal_dialog(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC procedure,
                                 LPARAM parameter)
{
    // owner may be a control or another child, but it is the top-level window that gets disabled
    // and owns the dialog.
    HWND top_owner = owner ? top_level_of(owner) : nullptr;
    bool disabled = disable_owner_for_modal(top_owner);
    Result<HWND> built = build_dialog(instance, dialog, top_owner, procedure);
    if (!built) {
        // No modal loop will run to restore the owner, so it is enabled again here, and only if
        // this call disabled it.
        if (disabled)
            EnableWindow(top_owner, TRUE);
        return Unexpected { built.error() };
    }
    HWND made = *built;
    // Must come before WM_INITDIALOG, so that an EndDialog called there finds a modal dialog to
    // end instead of merely hiding the window.
    begin_modal(made, top_owner, disabled);
    initialize_dialog(made, parameter);
    // A dialog ended from WM_INITDIALOG never shows.
    if (IsWindow(made) && !modal_ended(made))
        ShowWindow(made, SW_SHOW);
    // Also run when the dialog was already ended during WM_INITDIALOG, because the result comes
    // from here.
    INT_PTR result = run_modal_loop(made);
    if (IsWindow(made))
        DestroyWindow(made);
    return result;
}

// Drops the records and their fonts but destroys no windows.
void reset_dialogs() { dialogs().clear(); }

} // namespace veltrane::platform
