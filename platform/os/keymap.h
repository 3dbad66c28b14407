// Translation of SDL key codes to Win32 virtual-key codes and the Win32 scan
// code (set 1) that goes into bits 16-24 of a key message's lParam.
// Internal to platform/os; the tests use it directly.
#pragma once

#include "platform/os/win32_types.h"

#include <SDL.h>

namespace os::detail {

struct VirtualKey {
    int vk = 0;            // 0 when the key has no virtual-key code here
    int scanCode = 0;      // set-1 scan code, 0 when unknown
    bool extended = false; // bit 24: right Ctrl/Alt, navigation block, keypad Enter and '/'
};

// Letters and punctuation follow the keyboard layout (the key code), as on
// Win32; the rest follows the key's position (the scan code): digits of the
// top row, function keys, navigation keys, the numeric keypad whatever the
// state of NumLock, and the modifiers (reported as VK_SHIFT, VK_CONTROL and
// VK_MENU, left or right told apart by the scan code and the extended bit).
// On layouts whose letters are not Latin the letter keys fall back to their
// US position.
VirtualKey VirtualKeyFromSdl(SDL_Keycode keycode, SDL_Scancode scancode);

// Key-message lParam: repeat count 1, scan code, extended bit, Alt bit 29
// (context code), bit 30 "was down before", bit 31 "being released".
LPARAM KeyMessageLParam(const VirtualKey& key, bool altDown, bool wasDown, bool releasing);

} // namespace os::detail
