// The device shell's functions for programs: the menu bar built from its
// resources, and the activation and setting-change hooks.
#include <aygshell.h>

#include "base/last_error.h"
#include "base/result.h"
#include "controls/menubar.h"
#include "gdi/gdi_objects.h"
#include "resources/menubar_template.h"
#include "shell/shell.h"
#include "window/window.h"

#include <memory>
#include <type_traits>

namespace veltrane::platform {

namespace {

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

constexpr int kCaptionCapacity = 256;

std::u16string load_caption(HINSTANCE instance, int id)
{
    if (id == 0)
        return {};
    WCHAR text[kCaptionCapacity];
    int length = LoadStringW(instance, static_cast<UINT>(id), text, kCaptionCapacity);
    return length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string {};
}

struct LoadedBar {
    MenuBarSetup setup;
    BitmapHandle bitmap; // kept until the bar has copied its images
};

// Everything the bar is built from, or the error that stops it.
Result<LoadedBar> load_menubar(const SHMENUBARINFO& info)
{
    LoadedBar loaded;
    loaded.setup.notify = info.hwndParent;
    if (info.dwFlags & SHCMBF_EMPTYBAR)
        return loaded;
    if (info.cBmpImages < 0)
        return Unexpected { ERROR_INVALID_PARAMETER };
    std::optional<MenuBarTemplate> bar = load_menubar_template(info.hInstRes, static_cast<int>(info.nToolBarId));
    if (!bar)
        return Unexpected { ERROR_RESOURCE_NAME_NOT_FOUND };
    if (bar->menu_id != 0) {
        loaded.setup.menu.reset(LoadMenuW(info.hInstRes, MAKEINTRESOURCEW(bar->menu_id)));
        if (!loaded.setup.menu)
            return Unexpected { ERROR_RESOURCE_NAME_NOT_FOUND };
    }
    if (info.cBmpImages > 0) {
        loaded.bitmap.reset(LoadBitmapW(info.hInstRes, MAKEINTRESOURCEW(info.nBmpId)));
        cairo_surface_t* images = bitmap_surface(loaded.bitmap.get());
        if (!images)
            return Unexpected { ERROR_RESOURCE_NAME_NOT_FOUND };
        // The images are square, side by side in one strip.
        if (cairo_image_surface_get_width(images) < info.cBmpImages * kMenuBarImageSize ||
            cairo_image_surface_get_height(images) < kMenuBarImageSize)
            return Unexpected { ERROR_INVALID_DATA };
        loaded.setup.images = images;
        loaded.setup.image_count = info.cBmpImages;
    }
    for (const MenuBarButton& button : bar->buttons) {
        loaded.setup.buttons.push_back(button);
        loaded.setup.captions.push_back(load_caption(info.hInstRes, button.caption_string));
    }
    return loaded;
}

// The device's shell: bars built from the program's resources.
class RealShell final : public Shell {
public:
    Result<HWND> create_menu_bar(const SHMENUBARINFO& info) override
    {
        Result<LoadedBar> loaded = load_menubar(info);
        if (!loaded)
            return Unexpected { loaded.error() };
        HWND bar = create_menubar(std::move(loaded->setup), !(info.dwFlags & SHCMBF_HIDDEN));
        if (!bar)
            return Unexpected { GetLastError() }; // as the window system set it
        return bar;
    }
};

std::unique_ptr<Shell> g_installedShell; // a test's stand-in, or null for the real shell

} // namespace

Shell& real_shell()
{
    static RealShell real;
    return real;
}

Shell& shell() { return g_installedShell ? *g_installedShell : real_shell(); }

void install_shell(std::unique_ptr<Shell> shell) { g_installedShell = std::move(shell); }

} // namespace veltrane::platform

using namespace veltrane::platform;

BOOL SHCreateMenuBar(SHMENUBARINFO* info)
{
    if (!info || info->cbSize != sizeof(SHMENUBARINFO))
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!find_window(info->hwndParent))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    Result<HWND> bar = shell().create_menu_bar(*info);
    if (!bar)
        return fail<BOOL>(bar.error(), FALSE);
    info->hwndMB = *bar;
    return TRUE;
}

// No input panel here, so there is nothing to follow.
BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO*) { return TRUE; }

BOOL SHHandleWMActivate(HWND, WPARAM, LPARAM, SHACTIVATEINFO*, DWORD) { return TRUE; }
