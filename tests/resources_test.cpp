// The program's compiled resources, read back through the platform's
// resource functions: strings, menu, menu bar, accelerators, About dialog,
// icon and menu bar images.
#include "resource.h"

#include "gdi/gdi_objects.h"
#include "resources/menu.h"
#include "resources/menubar_template.h"
#include "resources/module.h"
#include "support/res_builder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>

using namespace veltrane::platform;
using veltrane::tests::ResBuilder;

namespace {

// Gives a resource's bytes as little-endian 16-bit words, the unit the menu bar, accelerator and
// icon group formats are compared in. A resource that is not found gives an empty vector, so a
// comparison with a filled table fails there instead of reading through null.
std::vector<uint16_t> words_of(LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found)
        return {};
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    DWORD size = SizeofResource(nullptr, found);
    std::vector<uint16_t> words;
    // Testing i + 1 rather than size - 1 keeps an unsigned size of 0 from wrapping around. An odd
    // last byte is dropped: a 5-byte resource gives two words.
    for (DWORD i = 0; i + 1 < size; i += 2)
        words.push_back(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
    return words;
}

// Loads through LoadStringW and checks on the way that the returned count is the text's length
// without its NUL. Capacity counts the NUL, as LoadStringW does.
std::u16string load_string(UINT id, int capacity = 100)
{
    // The '#' fill means a terminator found in the buffer was written by LoadStringW and was not
    // there from zeroed memory.
    std::vector<WCHAR> buffer(capacity + 1, u'#');
    int count = LoadStringW(nullptr, id, buffer.data(), capacity);
    EXPECT_EQ(count, static_cast<int>(std::u16string(buffer.data()).size())) << "string " << id;
    return buffer.data();
}

// Reads one pixel of a 32-bit image surface as a native-endian word, with alpha in the top byte.
// The coordinates are not checked against the surface's size.
uint32_t pixel(cairo_surface_t* surface, int x, int y)
{
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so y is scaled by the stride in bytes before the cast, and x then
    // counts whole pixels.
    return reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
}

} // namespace

TEST(ProgramModule, OwnHandleAndNullReachTheSameResources)
{
    HMODULE module = GetModuleHandleW(nullptr);
    ASSERT_NE(module, nullptr);
    // Comparing the HRSRC values themselves shows that both handles lead to one and the same
    // resource, not merely to equal contents.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG),
              FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG));
    WCHAR title[100];
    EXPECT_EQ(LoadStringW(module, IDS_TITLE, title, 100), 8);
    EXPECT_EQ(GetModuleHandleW(u"no-such-module.dll"), nullptr);
    // The error code belongs to the latest failing call, so it is read before another platform
    // call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ProgramModule, ResourcesAreFoundByOrdinalOrHashNumberOnly)
{
    HRSRC by_ordinal = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    ASSERT_NE(by_ordinal, nullptr);
    // A '#' followed by decimal digits is another spelling of an ordinal, for the name and for the
    // type alike. Without the '#', as in "103" below, the text is a string name and matches
    // nothing.
    EXPECT_EQ(FindResourceW(nullptr, u"#103", RT_DIALOG), by_ordinal);
    EXPECT_EQ(FindResourceW(nullptr, u"#103", u"#5"), by_ordinal);
    EXPECT_EQ(FindResourceW(nullptr, u"103", RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The two lookup errors are told apart: above, dialogs exist but none has that name; here
    // there is no resource of the type at all.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_VERSION), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // Handles that were not given out must be refused with null, both as a module and as a found
    // resource.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG), nullptr);
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(0x1234)), nullptr);
}

TEST(ProgramStrings, EveryStringOfTheTableLoads)
{
    struct Row {
        UINT id;
        std::u16string text;
    };
    for (const Row& row : std::vector<Row> { { IDS_TITLE, u"Veltrane" }, { IDS_GREETING, u"Hello World!" },
             { IDS_CLASS_NAME, u"VLT" }, { IDS_VIEW_CAPTION, u"View" }, { IDS_TOOLS_CAPTION, u"Tools" } })
        EXPECT_EQ(load_string(row.id), row.text) << "string " << row.id;
}

TEST(ProgramStrings, LongTextIsCutToTheBufferWithItsNul)
{
    // Four units hold three characters and the NUL, so "Veltrane" becomes "Vel". The 12 characters
    // of "Hello World!" need 13 units, which is why 12 loses the "!" and 13 does not. One unit
    // leaves room for the NUL alone.
    EXPECT_EQ(load_string(IDS_TITLE, 4), u"Vel");
    EXPECT_EQ(load_string(IDS_GREETING, 12), u"Hello World");
    EXPECT_EQ(load_string(IDS_GREETING, 13), u"Hello World!");
    EXPECT_EQ(load_string(IDS_TITLE, 1), u"");
}

TEST(ProgramStrings, MissingStringGivesZeroAndAnEmptyBuffer)
{
    // 60178 is the image buttons' caption id, which has no string on purpose.
    for (UINT id : { 0u, 4u, 17u, 40005u, 60178u, 70000u }) {
        // Starting from "junk" proves that a failed load still writes the terminator, so a caller
        // that ignores the zero result sees empty text and not stale contents.
        WCHAR buffer[8] = u"junk";
        EXPECT_EQ(LoadStringW(nullptr, id, buffer, 8), 0) << "string " << id;
        EXPECT_EQ(buffer[0], 0) << "string " << id;
    }
}

TEST(ProgramStrings, CapacityZeroGivesTheReadOnlyTextAndItsLength)
{
    const WCHAR* text = nullptr;
    // With capacity 0 the buffer argument is taken as the address of a pointer, which receives the
    // location of the text inside the resource. Nothing is copied.
    EXPECT_EQ(LoadStringW(nullptr, IDS_GREETING, reinterpret_cast<LPWSTR>(&text), 0), 12);
    ASSERT_NE(text, nullptr);
    // Resource strings are stored with a length and need not end in a NUL, so the text is built
    // from exactly the 12 returned units.
    EXPECT_EQ(std::u16string(text, 12), u"Hello World!");
}

TEST(ProgramMenu, PopupsAndItemsInOrderWithTheirIds)
{
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDM_MAIN_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);

    struct Item {
        UINT id;
        std::u16string text;
    };
    // Indexed by popup position and then item position, so a changed order fails just as a changed
    // id or text does.
    const std::vector<std::pair<std::u16string, std::vector<Item>>> expected {
        { u"Tools", { { IDM_SWITCH_TO, u"Switch To" }, { IDM_END_TASK, u"End Process / Application" }, { IDM_EXIT, u"Exit" } } },
        { u"View", { { IDM_REFRESH, u"Refresh" }, { IDM_VIEW_APPLICATIONS, u"Applications" }, { IDM_VIEW_PROCESSES, u"Processes" } } },
    };
    for (int p = 0; p < 2; ++p) {
        WCHAR text[64];
        EXPECT_EQ(GetMenuStringW(menu, p, text, 64, MF_BYPOSITION), static_cast<int>(expected[p].first.size()));
        EXPECT_EQ(std::u16string(text), expected[p].first);
        // A popup entry answers with the all-ones UINT, the same value a position past the end
        // gives further down.
        EXPECT_EQ(GetMenuItemID(menu, p), static_cast<UINT>(-1)) << "a popup has no command";
        HMENU popup = GetSubMenu(menu, p);
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(GetMenuItemCount(popup), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetMenuItemID(popup, i), expected[p].second[i].id);
            GetMenuStringW(popup, i, text, 64, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), expected[p].second[i].text);
            // Flags of 0 mean the item starts out enabled and unchecked.
            EXPECT_EQ(find_menu(popup)->items[i].flags, 0u);
        }
    }
    // Positions count from 0, so 2 is one past the last popup, and 3 one past the last item of the
    // first popup.
    EXPECT_EQ(GetSubMenu(menu, 2), nullptr);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 3), static_cast<UINT>(-1));
    DestroyMenu(menu);
}

TEST(ProgramMenu, CommandsAreFoundInsidePopupsAndCanBeGreyed)
{
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDM_MAIN_MENU));
    WCHAR text[8];
    // A null buffer with capacity 0 asks for the length alone, 7 for "Refresh". The command lies
    // inside the View popup although the search starts at the bar, so lookup by command has to
    // descend.
    EXPECT_EQ(GetMenuStringW(menu, IDM_REFRESH, nullptr, 0, MF_BYCOMMAND), 7);
    // Capacity again includes the NUL: 5 units give 4 characters, and the result counts what was
    // copied, not the full length.
    EXPECT_EQ(GetMenuStringW(menu, IDM_REFRESH, text, 5, MF_BYCOMMAND), 4);
    EXPECT_EQ(std::u16string(text), u"Refr");
    EXPECT_EQ(GetMenuStringW(menu, 12345, text, 8, MF_BYCOMMAND), 0);

    // EnableMenuItem returns the state before the change. Greying therefore reports MF_ENABLED,
    // and enabling again reports MF_GRAYED, which confirms that the first call took effect. An
    // unknown command gives -1.
    EXPECT_EQ(EnableMenuItem(menu, IDM_SWITCH_TO, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(find_menu(GetSubMenu(menu, 0))->items[0].flags & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, IDM_SWITCH_TO, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 12345, MF_BYCOMMAND | MF_GRAYED), -1);

    // Each load is a menu of its own.
    HMENU other = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDM_MAIN_MENU));
    EnableMenuItem(other, IDM_EXIT, MF_BYCOMMAND | MF_GRAYED);
    // The previous state reported here is still enabled although Exit was just greyed in the other
    // menu; shared item data would report MF_GRAYED.
    EXPECT_EQ(EnableMenuItem(menu, IDM_EXIT, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_ENABLED));

    // Fetched while the menu is still alive, since the popup could not be reached through a
    // destroyed parent.
    HMENU tools = GetSubMenu(menu, 0);
    EXPECT_TRUE(DestroyMenu(menu));
    // A count of -1 marks a handle that no longer names a menu, as distinct from 0 for an empty
    // one.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_EQ(GetMenuItemCount(tools), -1) << "popups go with their menu";
    EXPECT_FALSE(DestroyMenu(menu));
    DestroyMenu(other);
}

// Pins the raw layout: the menu id and the button count, then seven words per button, 2 + 5 * 7 =
// 37 in all. The next test reads the same resource through the loader.
TEST(ProgramMenuBar, TemplateWordsAreExactlyTheBarsButtons)
{
    // Per button: image, command, state, style, caption string, reserved, popup.
    const std::vector<uint16_t> expected {
        IDM_MAIN_MENU,
        5,
        0xFFFE,
        IDM_TOOLS_MENU,
        4,
        0x18,
        IDS_TOOLS_CAPTION,
        0,
        0,
        0xFFFE,
        IDM_VIEW_MENU,
        4,
        0x18,
        IDS_VIEW_CAPTION,
        0,
        1,
        0xFFFE,
        0,
        4,
        0x01,
        0,
        0,
        0xFFFF,
        0,
        IDM_SWITCH_TO,
        4,
        0x10,
        0xEB12,
        0,
        2,
        1,
        IDM_END_TASK,
        4,
        0x10,
        0,
        0,
        2,
    };
    // Comparing whole vectors checks the length too, so a stray word at the end fails as well.
    EXPECT_EQ(words_of(MAKEINTRESOURCEW(IDM_MAIN_MENU), RT_RCDATA), expected);
}

TEST(ProgramMenuBar, TemplateReaderGivesTheButtons)
{
    // The loader turns the raw words into named fields. For the same buttons, 0xFFFE comes back as
    // kMenuBarImageNone and 0xFFFF as kMenuBarNoMenu.
    std::optional<MenuBarTemplate> bar = load_menubar_template(nullptr, IDM_MAIN_MENU);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->menu_id, IDM_MAIN_MENU);
    ASSERT_EQ(bar->buttons.size(), 5u);
    struct Row {
        int image, command, state, style, caption, popup;
    };
    // Ids must be widened without a sign: the raw word 0xEB12 has to read as 60178, where a signed
    // 16-bit read would give -5358.
    const Row rows[] = {
        { kMenuBarImageNone, IDM_TOOLS_MENU, 4, 0x18, IDS_TOOLS_CAPTION, 0 },
        { kMenuBarImageNone, IDM_VIEW_MENU, 4, 0x18, IDS_VIEW_CAPTION, 1 },
        { kMenuBarImageNone, 0, 4, 0x01, 0, kMenuBarNoMenu },
        { 0, IDM_SWITCH_TO, 4, 0x10, 60178, 2 },
        { 1, IDM_END_TASK, 4, 0x10, 0, 2 },
    };
    for (size_t i = 0; i < 5; ++i) {
        const MenuBarButton& b = bar->buttons[i];
        EXPECT_EQ(b.image, rows[i].image) << i;
        EXPECT_EQ(b.command, rows[i].command) << i;
        EXPECT_EQ(b.state, rows[i].state) << i;
        EXPECT_EQ(b.style, rows[i].style) << i;
        EXPECT_EQ(b.caption_string, rows[i].caption) << i;
        EXPECT_EQ(b.popup, rows[i].popup) << i;
    }
    // A missing template is reported as an empty optional, not as a bar without buttons.
    EXPECT_FALSE(load_menubar_template(nullptr, 999));
}

TEST(ProgramMenuBar, TemplateCutShortOfItsButtonsIsRefused)
{
    const std::vector<uint16_t> one_button { 0xFFFE, IDM_TOOLS_MENU, 4, 0x18, IDS_TOOLS_CAPTION, 0, 0 };
    // Puts the menu id and a promised count in front of the button words. The count is free to
    // disagree with the words that follow, which is how the short template is made.
    auto bar = [](uint16_t count, std::vector<uint16_t> buttons) {
        buttons.insert(buttons.begin(), { IDM_MAIN_MENU, count });
        return buttons;
    };
    // Two buttons need 2 + 14 = 16 words, but only 2 + 7 + 3 = 12 are there. The reader has to
    // refuse the whole template and not return the one complete button.
    std::vector<uint16_t> and_a_half = bar(2, one_button);
    and_a_half.insert(and_a_half.end(), { 1, 2, 3 });
    // The last case is well formed, so the refusals cannot come merely from the way the templates
    // are built or added.
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        bool read;
    } cases[] = {
        { "two buttons promised, one and a half there", and_a_half, false },
        { "no button count", { IDM_MAIN_MENU }, false },
        { "the one button promised", bar(1, one_button), true },
    };
    // Case i is stored as type 10, the RT_RCDATA ordinal, under the name 200 + i, and is looked up
    // by that number below.
    ResBuilder res;
    for (size_t i = 0; i < std::size(cases); ++i)
        res.add(10, static_cast<uint16_t>(200 + i), ResBuilder::words(cases[i].words));
    // The built image becomes a module with its own handle, so these templates stay apart from the
    // program's resources. It is registered until remove_module, and the EXPECT in the loop lets a
    // failing case still reach that call.
    Result<HMODULE, ResError> added = add_module(res.bytes());
    ASSERT_TRUE(added.has_value());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(load_menubar_template(*added, static_cast<int>(200 + i)).has_value(), cases[i].read) << cases[i].what;
    remove_module(*added);
}

// An accelerator table carries no count; 0x80 in an entry's flags marks the end. The first entry's
// flags are 1 + 2 + 8 = 0x0B, and the last adds 0x80 for 0x8B.
TEST(ProgramAccelerators, TwoControlKeyEntriesTheLastOneFlagged)
{
    // flags, key, command, padding: VIRTKEY | NOINVERT | CONTROL, and 0x80 on the last.
    const std::vector<uint16_t> expected { 0x0B, 'A', IDM_ABOUT, 0, 0x8B, 'Q', IDOK, 0 };
    EXPECT_EQ(words_of(MAKEINTRESOURCEW(IDR_ACCELERATORS), RT_ACCELERATOR), expected);
}

TEST(ProgramAboutDialog, ClassicTemplateHeaderIsThere)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(nullptr, found);
    ASSERT_NE(loaded, nullptr);
    // Locking returns the very pointer that loading gave, which is what lets the copy below read
    // straight from the loaded handle.
    EXPECT_EQ(LockResource(loaded), loaded);
    // Checked before the copy, so a resource shorter than the header stops the test and is not
    // read past its end.
    ASSERT_GE(SizeofResource(nullptr, found), sizeof(DLGTEMPLATE));
    DLGTEMPLATE header;
    std::memcpy(&header, loaded, sizeof header);
    // An extended template would begin with the words 1 and 0xFFFF, reading here as 0xFFFF0001, so
    // this also tells the two layouts apart.
    EXPECT_EQ(header.style, 0x80C00040u);
    EXPECT_EQ(header.dwExtendedStyle, 0x80000000u);
    EXPECT_EQ(header.cdit, 3);
    EXPECT_EQ(header.x, 0);
    EXPECT_EQ(header.y, 0);
    // Width and height are in dialog units, which scale with the dialog's font, not in pixels.
    EXPECT_EQ(header.cx, 140);
    EXPECT_EQ(header.cy, 57);
}

TEST(ProgramIcon, GroupHoldsA32AndA16PixelSixteenColourImage)
{
    std::vector<uint16_t> group = words_of(MAKEINTRESOURCEW(IDI_MAIN), RT_GROUP_ICON);
    // The group is a three-word header and then 14 bytes, seven words, for each image: 3 + 2 * 7 =
    // 17 words.
    ASSERT_EQ(group.size(), 3u + 2 * 7);
    EXPECT_EQ(group[1], 1); // icons
    EXPECT_EQ(group[2], 2);
    std::set<int> sizes;
    for (int i = 0; i < 2; ++i) {
        const uint16_t* entry = &group[3 + i * 7];
        // Width and height share the entry's first word, width in the low byte. Collecting the
        // widths in a set leaves the order of the images open, while two images of one size would
        // fail the final comparison.
        sizes.insert(entry[0] & 0xFF);
        EXPECT_EQ(entry[0] & 0xFF, entry[0] >> 8) << "square";
        EXPECT_EQ(entry[1] & 0xFF, 16) << "colours";
        EXPECT_EQ(entry[3], 4) << "bits per pixel";
    }
    EXPECT_EQ(sizes, (std::set<int> { 16, 32 }));
}

TEST(ProgramIcon, DecodesToVisibleImagesOfBothSizes)
{
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_MAIN));
    ASSERT_NE(icon, nullptr);
    const Icon* found = find_icon(icon);
    // The handle is resolved to the decoded icon, so the checks below look at pixels and not at
    // the resource's bytes.
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->images.size(), 2u);
    std::set<int> sizes;
    for (const CairoSurface& image : found->images) {
        cairo_surface_t* surface = image.get();
        int size = cairo_image_surface_get_width(surface);
        EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_height(surface), size);
        sizes.insert(size);
        std::set<uint32_t> colours;
        int transparent = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t p = pixel(surface, x, y);
                colours.insert(p);
                // A zero word is a fully transparent pixel, and each one adds 1 to the count.
                transparent += p == 0;
            }
        }
        // The transparent value counts as one of the colours, so four values mean at least three
        // besides it.
        EXPECT_GE(colours.size(), 4u) << size << "px image is blank";
        EXPECT_GT(transparent, 0) << size << "px image has no transparent edge";
        // The limit is half the area: 512 pixels for the 32-pixel image and 128 for the 16-pixel
        // one.
        EXPECT_LT(transparent, size * size / 2) << size << "px image is mostly empty";
        EXPECT_EQ(pixel(surface, 0, 0), 0u) << "corner is masked";
    }
    EXPECT_EQ(sizes, (std::set<int> { 16, 32 }));
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
}

TEST(ProgramMenuBarImages, BitmapIs32By16FourBitsWithTwoDistinctImages)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDB_MENUBAR_IMAGES), RT_BITMAP);
    ASSERT_NE(found, nullptr);
    auto* dib = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    int32_t width, height;
    uint16_t bits;
    // A bitmap resource has no file header and starts with its info header, where width is at byte
    // 4, height at 8 and bits per pixel at 14. Copying avoids relying on the data's alignment.
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    std::memcpy(&bits, dib + 14, 2);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(bits, 4);

    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_MENUBAR_IMAGES));
    ASSERT_NE(bitmap, nullptr);
    cairo_surface_t* surface = bitmap_surface(bitmap);
    ASSERT_NE(surface, nullptr);
    // The sizes are asserted before the loop because pixel() does no bounds check and x + 16
    // reaches column 31.
    ASSERT_EQ(cairo_image_surface_get_width(surface), 32);
    ASSERT_EQ(cairo_image_surface_get_height(surface), 16);
    int differing = 0;
    std::set<uint32_t> left_colours, right_colours;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Compares each pixel of the left 16 by 16 image with its counterpart in the right
            // one. Of the 256 pairs more than 20 must differ, so the same picture twice would
            // fail.
            differing += pixel(surface, x, y) != pixel(surface, x + 16, y);
            left_colours.insert(pixel(surface, x, y));
            right_colours.insert(pixel(surface, x + 16, y));
            EXPECT_EQ(pixel(surface, x, y) >> 24, 0xFFu) << "bitmaps are opaque";
        }
    }
    EXPECT_GT(differing, 20);
    EXPECT_GE(left_colours.size(), 2u) << "Switch To image is blank";
    EXPECT_GE(right_colours.size(), 2u) << "End image is blank";
    // Width and height of 0 without a default-size flag ask for the bitmap at its own size.
    EXPECT_NE(LoadImageW(nullptr, MAKEINTRESOURCEW(IDB_MENUBAR_IMAGES), IMAGE_BITMAP, 0, 0, 0), nullptr);
}
