// SDL key codes to Win32 virtual keys and key-message lParam bits.
#include "platform/os/keymap.h"

#include <gtest/gtest.h>

namespace {

using os::detail::KeyMessageLParam;
using os::detail::VirtualKey;
using os::detail::VirtualKeyFromSdl;

// One key as SDL reports it, by code and by position, and what is expected from it. A vk of 0
// stands for a key without a translation.
struct KeyCase {
    const char* what;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
    int vk;
    int scanCode;
    bool extended;
};

// The rows fix which input decides. The key code wins where it has a meaning, so 'a' typed at Q's
// place gives 'A', while scanCode keeps the position, 0x10. Position decides for Cyrillic 0x0444,
// for '&' on the digit row and for the keypad, where 4 without NumLock arrives as SDLK_LEFT yet
// stays VK_NUMPAD4. The extended flag separates keys that share a scan code: 0x4B is keypad 4
// without it and the left arrow with it; 0x1C is Enter or keypad Enter.
const KeyCase kKeyCases[] = {
    {"letter a", SDLK_a, SDL_SCANCODE_A, 'A', 0x1E, false},
    {"letter z", SDLK_z, SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {"AZERTY: key at Q's place types a", SDLK_a, SDL_SCANCODE_Q, 'A', 0x10, false},
    {"Cyrillic layout falls back to position", 0x0444, SDL_SCANCODE_A, 'A', 0x1E, false},
    {"AZERTY: key at M's place types comma", SDLK_COMMA, SDL_SCANCODE_M, VK_OEM_COMMA, 0x32, false},
    {"digit 0", SDLK_0, SDL_SCANCODE_0, '0', 0x0B, false},
    {"digit 9", SDLK_9, SDL_SCANCODE_9, '9', 0x0A, false},
    {"AZERTY digit row stays a digit", SDLK_AMPERSAND, SDL_SCANCODE_1, '1', 0x02, false},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, VK_F1, 0x3B, false},
    {"F10", SDLK_F10, SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {"up arrow", SDLK_UP, SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {"right arrow", SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {"down arrow", SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false},
    {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false},
    {"keypad 4 with NumLock off", SDLK_LEFT, SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false},
    {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {"home", SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {"end", SDLK_END, SDL_SCANCODE_END, VK_END, 0x4F, true},
    {"page up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {"page down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {"pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {"tab", SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {"insert", SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {"left control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {"right control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {"left alt", SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {"right alt (AltGr)", SDLK_MODE, SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {"unknown key", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0, 0, false},
    {"media key has no code here", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0, 0, false},
};

TEST(OsKeymap, TranslatesTheTable) {
    for (const KeyCase& c : kKeyCases) {
        const VirtualKey key = VirtualKeyFromSdl(c.keycode, c.scancode);
        EXPECT_EQ(key.vk, c.vk) << c.what;
        EXPECT_EQ(key.scanCode, c.scanCode) << c.what;
        EXPECT_EQ(key.extended, c.extended) << c.what;
    }
}

// Walks the whole ranges, where the table above has samples. It relies on SDL numbering the scan
// codes of A to Z and of F1 to F12 without gaps, and on letter and digit key codes being their
// ASCII values.
TEST(OsKeymap, EveryLetterAndDigitHasItsCharacterCode) {
    for (int i = 0; i < 26; ++i) {
        const auto sc = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
        EXPECT_EQ(VirtualKeyFromSdl(SDLK_a + i, sc).vk, 'A' + i) << char('a' + i);
    }
    // For i = 0 the scan code is SDL_SCANCODE_0; for i = 9 it is SDL_SCANCODE_1 + 8, the key 9.
    for (int i = 0; i < 10; ++i) {
        // SDL orders the digit scan codes 1..9, 0.
        const auto sc = static_cast<SDL_Scancode>(i == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + i - 1);
        EXPECT_EQ(VirtualKeyFromSdl(SDLK_0 + i, sc).vk, '0' + i) << i;
    }
    for (int i = 0; i < 12; ++i) {
        const auto sc = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i);
        // Function keys have no character, so SDL forms their key code from the scan code, and the
        // macro gives the same value as SDLK_F1 and its followers.
        EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_TO_KEYCODE(sc), sc).vk, VK_F1 + i) << "F" << i + 1;
    }
}

// The low word is the repeat count 1, the next byte the scan code 0x1C, and bit 24 the extended
// flag: together 0x011C0001. The three arguments then add bit 29 for Alt (0x20000000), bit 30 for
// a key that was down before (0x40000000) and bit 31 for a release (0x80000000). With all three,
// the top byte is 0x20 + 0x40 + 0x80 + 0x01 = 0xE1.
TEST(OsKeymap, LParamCarriesScanCodeAndFlags) {
    const VirtualKey enter{VK_RETURN, 0x1C, true};
    // Cut to 32 bits, so that a value with bit 31 set compares equal even if it was sign-extended
    // into a wider LPARAM.
    const auto bits = [](LPARAM l) { return static_cast<std::uint32_t>(l); };
    EXPECT_EQ(bits(KeyMessageLParam(enter, false, false, false)), 0x011C0001u);
    EXPECT_EQ(bits(KeyMessageLParam(enter, true, false, false)), 0x211C0001u);
    EXPECT_EQ(bits(KeyMessageLParam(enter, false, true, false)), 0x411C0001u);
    EXPECT_EQ(bits(KeyMessageLParam(enter, true, true, true)), 0xE11C0001u);
    // HIWORD moves bit 29 to bit 13, the place of KF_ALTDOWN.
    EXPECT_TRUE(HIWORD(KeyMessageLParam(enter, true, false, false)) & KF_ALTDOWN);
}

} // namespace
