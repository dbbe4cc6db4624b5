// Keys on the layouts of the world: keymaps compiled from XKB's names, as
// setxkbmap would give them, and what each key is to the program (its
// virtual key) and what it types.
#ifdef VELTRANE_WITH_X11

#include "display/x11/x11_keyboard.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace veltrane::platform;
using namespace veltrane::platform::x11;

namespace {

constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kSecondGroup = 1 << 13;

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// A keyboard with the layouts named (as "us,ru"), the way the desktop's
// setxkbmap makes them; none when XKB's data is not installed.
class NamedLayouts {
public:
    explicit NamedLayouts(const char* layouts)
    {
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        xkb_rule_names names {};
        names.layout = layouts;
        if (context_)
            keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap_)
            keyboard_.use_keymap(keymap_.get());
    }
    bool loaded() const { return keyboard_.loaded(); }

    std::optional<KeyTranslation> press(const char* key, uint16_t state = 0)
    {
        xkb_keycode_t code = xkb_keymap_key_by_name(keymap_.get(), key);
        if (code == XKB_KEYCODE_INVALID)
            return std::nullopt;
        return keyboard_.translate(static_cast<xcb_keycode_t>(code), state, KeyMotion::Press);
    }

private:
    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
    Keyboard keyboard_;
};

struct KeyCase {
    const char* layouts;
    const char* key; // XKB's name of the key's place
    uint16_t state;
    UINT virtual_key;
    char32_t character;
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.layouts << " " << key.key << " state " << key.state; }

class KeyLayouts : public ::testing::TestWithParam<KeyCase> {};

// Ctrl+A is the key of A wherever it is, ф on a Russian board included;
// the character is the layout's own.
TEST_P(KeyLayouts, EveryKeyHasAVirtualKeyAndTypesTheLayoutsCharacter)
{
    const KeyCase& key = GetParam();
    NamedLayouts keyboard(key.layouts);
    if (!keyboard.loaded())
        GTEST_SKIP() << "XKB's layouts are not installed";
    std::optional<KeyTranslation> got = keyboard.press(key.key, key.state);
    ASSERT_TRUE(got) << "no key " << key.key;
    EXPECT_EQ(got->virtual_key, key.virtual_key);
    EXPECT_EQ(got->character, key.character);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyLayouts,
    ::testing::Values(KeyCase { "us", "AC01", 0, 'A', U'a' }, KeyCase { "us", "AB10", kShift, 0xBF, U'?' },
                      KeyCase { "us,ru", "AC01", kSecondGroup, 'A', U'ф' },
                      KeyCase { "us,ru", "AD01", kSecondGroup | kShift, 'Q', U'Й' },
                      KeyCase { "us,ru", "AC01", kSecondGroup | kControl, 'A', 0 },
                      // A Cyrillic layout alone: the keys are named by their place.
                      KeyCase { "ru", "AC01", 0, 'A', U'ф' }, KeyCase { "ru", "AD01", kControl, 'Q', 0 },
                      KeyCase { "ru", "AB10", 0, 0xBF, U'.' },
                      // A Latin layout names a key by the letter it carries there.
                      KeyCase { "de", "AD06", 0, 'Z', U'z' }, KeyCase { "de", "AB01", 0, 'Y', U'y' },
                      KeyCase { "de", "AC10", 0, 0xBA, U'ö' }, KeyCase { "de", "AC11", kShift, 0xDE, U'Ä' },
                      KeyCase { "fr", "AE02", 0, '2', U'é' }, KeyCase { "fr", "AC10", 0, 'M', U'm' }),
    [](const auto& info) {
        std::string name = std::string(info.param.layouts) + "_" + info.param.key + "_" + std::to_string(info.index);
        std::replace(name.begin(), name.end(), ',', '_');
        return name;
    });

// A dead key types nothing; the next key types the two together, as the
// desktop's other programs do.
TEST(KeyLayoutsCompose, ADeadKeyAndALetterTypeOneAccentedLetter)
{
    const char* locale = std::getenv("LC_ALL");
    std::optional<std::string> saved = locale ? std::optional<std::string>(locale) : std::nullopt;
    setenv("LC_ALL", "en_US.UTF-8", 1);
    NamedLayouts keyboard("de");
    if (saved)
        setenv("LC_ALL", saved->c_str(), 1);
    else
        unsetenv("LC_ALL");
    if (!keyboard.loaded())
        GTEST_SKIP() << "XKB's layouts are not installed";
    std::optional<KeyTranslation> dead = keyboard.press("AE12"); // ´ on a German board
    ASSERT_TRUE(dead);
    EXPECT_NE(dead->virtual_key, 0u) << "a dead key is still a key";
    EXPECT_EQ(dead->character, 0u);
    EXPECT_EQ(keyboard.press("AD03")->character, U'é');
    EXPECT_EQ(keyboard.press("AD03")->character, U'e') << "the sequence ended with the letter";
}

} // namespace

#endif
