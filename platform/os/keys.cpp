// Virtual keys: the SDL-to-Win32 key translation table, the key-state table
// that follows the message stream, and GetKeyState / GetAsyncKeyState.
#include "platform/os/keymap.h"
#include "platform/os/state.h"

#include <array>
#include <mutex>

namespace os::detail {
namespace {

// One physical key. For rows with layout set, vk is only the fallback that VirtualKeyFromSdl uses
// when the key code is not an ASCII character.
struct ScanEntry {
    SDL_Scancode scancode;
    int scanCode; // set 1
    bool extended;
    int vk;      // fixed virtual key; for layout keys the US one
    bool layout; // the key code decides (letters, punctuation)
};

// FindScan returns the first match, so each SDL scan code should appear once. The set-1 code alone
// does not identify a key: Return and keypad Enter share 0x1C, Pause and NumLock share 0x45, and
// the extended flag tells them apart.
constexpr ScanEntry kScanTable[] = {
    // Letters, by US position; the layout decides.
    {SDL_SCANCODE_A, 0x1E, false, 'A', true},
    {SDL_SCANCODE_B, 0x30, false, 'B', true},
    {SDL_SCANCODE_C, 0x2E, false, 'C', true},
    {SDL_SCANCODE_D, 0x20, false, 'D', true},
    {SDL_SCANCODE_E, 0x12, false, 'E', true},
    {SDL_SCANCODE_F, 0x21, false, 'F', true},
    {SDL_SCANCODE_G, 0x22, false, 'G', true},
    {SDL_SCANCODE_H, 0x23, false, 'H', true},
    {SDL_SCANCODE_I, 0x17, false, 'I', true},
    {SDL_SCANCODE_J, 0x24, false, 'J', true},
    {SDL_SCANCODE_K, 0x25, false, 'K', true},
    {SDL_SCANCODE_L, 0x26, false, 'L', true},
    {SDL_SCANCODE_M, 0x32, false, 'M', true},
    {SDL_SCANCODE_N, 0x31, false, 'N', true},
    {SDL_SCANCODE_O, 0x18, false, 'O', true},
    {SDL_SCANCODE_P, 0x19, false, 'P', true},
    {SDL_SCANCODE_Q, 0x10, false, 'Q', true},
    {SDL_SCANCODE_R, 0x13, false, 'R', true},
    {SDL_SCANCODE_S, 0x1F, false, 'S', true},
    {SDL_SCANCODE_T, 0x14, false, 'T', true},
    {SDL_SCANCODE_U, 0x16, false, 'U', true},
    {SDL_SCANCODE_V, 0x2F, false, 'V', true},
    {SDL_SCANCODE_W, 0x11, false, 'W', true},
    {SDL_SCANCODE_X, 0x2D, false, 'X', true},
    {SDL_SCANCODE_Y, 0x15, false, 'Y', true},
    {SDL_SCANCODE_Z, 0x2C, false, 'Z', true},
    // Punctuation, by US position; the layout decides.
    {SDL_SCANCODE_SEMICOLON, 0x27, false, VK_OEM_1, true},
    {SDL_SCANCODE_EQUALS, 0x0D, false, VK_OEM_PLUS, true},
    {SDL_SCANCODE_COMMA, 0x33, false, VK_OEM_COMMA, true},
    {SDL_SCANCODE_MINUS, 0x0C, false, VK_OEM_MINUS, true},
    {SDL_SCANCODE_PERIOD, 0x34, false, VK_OEM_PERIOD, true},
    {SDL_SCANCODE_SLASH, 0x35, false, VK_OEM_2, true},
    {SDL_SCANCODE_GRAVE, 0x29, false, VK_OEM_3, true},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false, VK_OEM_4, true},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false, VK_OEM_5, true},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false, VK_OEM_6, true},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false, VK_OEM_7, true},
    // Top-row digits keep their codes on every layout.
    {SDL_SCANCODE_1, 0x02, false, '1', false},
    {SDL_SCANCODE_2, 0x03, false, '2', false},
    {SDL_SCANCODE_3, 0x04, false, '3', false},
    {SDL_SCANCODE_4, 0x05, false, '4', false},
    {SDL_SCANCODE_5, 0x06, false, '5', false},
    {SDL_SCANCODE_6, 0x07, false, '6', false},
    {SDL_SCANCODE_7, 0x08, false, '7', false},
    {SDL_SCANCODE_8, 0x09, false, '8', false},
    {SDL_SCANCODE_9, 0x0A, false, '9', false},
    {SDL_SCANCODE_0, 0x0B, false, '0', false},
    // Editing and control keys.
    {SDL_SCANCODE_ESCAPE, 0x01, false, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false, VK_BACK, false},
    {SDL_SCANCODE_TAB, 0x0F, false, VK_TAB, false},
    {SDL_SCANCODE_RETURN, 0x1C, false, VK_RETURN, false},
    {SDL_SCANCODE_SPACE, 0x39, false, VK_SPACE, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false, VK_CAPITAL, false},
    {SDL_SCANCODE_PAUSE, 0x45, false, VK_PAUSE, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true, VK_NUMLOCK, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false, VK_SCROLL, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true, VK_SNAPSHOT, false},
    {SDL_SCANCODE_APPLICATION, 0x5D, true, VK_APPS, false},
    // Modifiers.
    {SDL_SCANCODE_LSHIFT, 0x2A, false, VK_SHIFT, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false, VK_SHIFT, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false, VK_CONTROL, false},
    {SDL_SCANCODE_RCTRL, 0x1D, true, VK_CONTROL, false},
    {SDL_SCANCODE_LALT, 0x38, false, VK_MENU, false},
    {SDL_SCANCODE_RALT, 0x38, true, VK_MENU, false},
    {SDL_SCANCODE_LGUI, 0x5B, true, VK_LWIN, false},
    {SDL_SCANCODE_RGUI, 0x5C, true, VK_RWIN, false},
    // Function keys.
    {SDL_SCANCODE_F1, 0x3B, false, VK_F1, false},
    {SDL_SCANCODE_F2, 0x3C, false, VK_F2, false},
    {SDL_SCANCODE_F3, 0x3D, false, VK_F3, false},
    {SDL_SCANCODE_F4, 0x3E, false, VK_F4, false},
    {SDL_SCANCODE_F5, 0x3F, false, VK_F5, false},
    {SDL_SCANCODE_F6, 0x40, false, VK_F6, false},
    {SDL_SCANCODE_F7, 0x41, false, VK_F7, false},
    {SDL_SCANCODE_F8, 0x42, false, VK_F8, false},
    {SDL_SCANCODE_F9, 0x43, false, VK_F9, false},
    {SDL_SCANCODE_F10, 0x44, false, VK_F10, false},
    {SDL_SCANCODE_F11, 0x57, false, VK_F11, false},
    {SDL_SCANCODE_F12, 0x58, false, VK_F12, false},
    // Navigation block.
    {SDL_SCANCODE_INSERT, 0x52, true, VK_INSERT, false},
    {SDL_SCANCODE_DELETE, 0x53, true, VK_DELETE, false},
    {SDL_SCANCODE_HOME, 0x47, true, VK_HOME, false},
    {SDL_SCANCODE_END, 0x4F, true, VK_END, false},
    {SDL_SCANCODE_PAGEUP, 0x49, true, VK_PRIOR, false},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true, VK_NEXT, false},
    {SDL_SCANCODE_LEFT, 0x4B, true, VK_LEFT, false},
    {SDL_SCANCODE_RIGHT, 0x4D, true, VK_RIGHT, false},
    {SDL_SCANCODE_UP, 0x48, true, VK_UP, false},
    {SDL_SCANCODE_DOWN, 0x50, true, VK_DOWN, false},
    // Numeric keypad, digits whatever the state of NumLock.
    {SDL_SCANCODE_KP_0, 0x52, false, VK_NUMPAD0, false},
    {SDL_SCANCODE_KP_1, 0x4F, false, VK_NUMPAD1, false},
    {SDL_SCANCODE_KP_2, 0x50, false, VK_NUMPAD2, false},
    {SDL_SCANCODE_KP_3, 0x51, false, VK_NUMPAD3, false},
    {SDL_SCANCODE_KP_4, 0x4B, false, VK_NUMPAD4, false},
    {SDL_SCANCODE_KP_5, 0x4C, false, VK_NUMPAD5, false},
    {SDL_SCANCODE_KP_6, 0x4D, false, VK_NUMPAD6, false},
    {SDL_SCANCODE_KP_7, 0x47, false, VK_NUMPAD7, false},
    {SDL_SCANCODE_KP_8, 0x48, false, VK_NUMPAD8, false},
    {SDL_SCANCODE_KP_9, 0x49, false, VK_NUMPAD9, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false, VK_DECIMAL, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false, VK_ADD, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true, VK_DIVIDE, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true, VK_RETURN, false},
};

// Null means the key is not in the table. The caller can still find a virtual key from the key
// code, but has no scan code to report.
const ScanEntry* FindScan(SDL_Scancode scancode) {
    for (const ScanEntry& e : kScanTable) {
        if (e.scancode == scancode)
            return &e;
    }
    return nullptr;
}

// Virtual key of a key code that the layout produces: letters and the US
// punctuation characters; 0 for anything else.
int VirtualKeyFromCharacter(SDL_Keycode keycode) {
    // SDL numbers its letter key codes as lower-case ASCII and Win32 uses upper-case ASCII for
    // letter keys, so the offset from 'a' carries over: 'c' is 2 past 'a' and gives 'C'.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return 'A' + (keycode - SDLK_a);
    switch (keycode) {
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        return 0;
    }
}

// Printable ASCII, space to tilde. SDL key codes for keys without a character lie outside this
// range, as do accented and non-Latin letters.
bool IsAsciiCharacter(SDL_Keycode keycode) {
    return keycode >= 0x20 && keycode < 0x7F;
}

} // namespace

// Position comes first: a fixed key is settled by its table row whatever character the layout
// gives, so the top-row 1 stays '1' on a French keyboard. Letter and punctuation keys go by
// character: the key at the US Q position yields 'A' where the layout puts "a" there.
VirtualKey VirtualKeyFromSdl(SDL_Keycode keycode, SDL_Scancode scancode) {
    VirtualKey key;
    const ScanEntry* entry = FindScan(scancode);
    if (entry) {
        key.scanCode = entry->scanCode;
        key.extended = entry->extended;
        if (!entry->layout) {
            key.vk = entry->vk;
            return key;
        }
    }
    // Reached for layout keys and for keys missing from the table. An ASCII character without a
    // mapping, such as '#', leaves vk at 0 even when the row has a US code. A non-ASCII one, such
    // as a German o-umlaut at the US semicolon position, takes that row's VK_OEM_1.
    key.vk = VirtualKeyFromCharacter(keycode);
    // A non-Latin layout: the key keeps its US meaning.
    if (key.vk == 0 && entry && !IsAsciiCharacter(keycode))
        key.vk = entry->vk;
    return key;
}

// Releasing right Ctrl without Alt gives 0xC11D0001: count 1, scan code 0x1D in bits 16-23,
// extended bit 24, and bits 30 and 31 for a key that was down and is going up. SidedModifier reads
// the scan code and the extended bit back out.
LPARAM KeyMessageLParam(const VirtualKey& key, bool altDown, bool wasDown, bool releasing) {
    // Unsigned, so that setting bit 31 does not shift into a sign bit.
    std::uint32_t bits = 1; // repeat count
    bits |= static_cast<std::uint32_t>(key.scanCode & 0xFF) << 16;
    if (key.extended)
        bits |= 1u << 24;
    if (altDown)
        bits |= 1u << 29;
    if (wasDown)
        bits |= 1u << 30;
    if (releasing)
        bits |= 1u << 31;
    return static_cast<LPARAM>(bits);
}

// ---------------------------------------------------------------------------
// Key-state table
// ---------------------------------------------------------------------------
namespace {

// High bit: the key is down. GetKeyState moves it to the sign bit of its result.
constexpr std::uint8_t kDown = 0x80;
// Low bit: flips on each new press and survives the release, which is how lock keys such as Caps
// Lock show their state.
constexpr std::uint8_t kToggled = 0x01;

// Guards g_keys. The helpers from UpdateGeneric to ApplyKey expect it to be held already; the
// mutex is not recursive, so locking inside them would deadlock.
std::mutex g_keyMutex;
// Indexed by virtual-key code. A modifier occupies three entries, the generic one and its left and
// right twins, and ApplyKey keeps them consistent.
std::array<std::uint8_t, 256> g_keys{};

// The left/right twin of a generic modifier, from the message's lParam.
int SidedModifier(int vk, LPARAM lParam) {
    // Bits 16-23 hold the scan code and bit 24 the extended flag, as KeyMessageLParam packs them.
    const int scan = static_cast<int>((lParam >> 16) & 0xFF);
    const bool extended = ((lParam >> 24) & 1) != 0;
    switch (vk) {
    case VK_SHIFT:
        // Right Shift is not an extended key, so only its scan code 0x36 sets it apart. Any other
        // scan code, 0 included, counts as the left one.
        return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    default:
        return 0;
    }
}

// The generic modifier is down while either of its twins is.
void UpdateGeneric(int generic, int left, int right) {
    // Computed from both twins rather than from the current message: with both Shift keys held,
    // releasing one leaves VK_SHIFT down.
    const bool down = (g_keys[left] & kDown) || (g_keys[right] & kDown);
    // Only the down bit is replaced. The toggle bit is left to ApplyKey, which knows whether this
    // was a new press.
    g_keys[generic] = static_cast<std::uint8_t>((g_keys[generic] & kToggled) | (down ? kDown : 0));
}

// Auto-repeat sends more down messages for a held key, so the toggle flips only on the change from
// up to down. From 0x00 a press gives 0x81, a repeat keeps 0x81, the release leaves 0x01, and the
// next press and release give 0x80 and 0x00.
void SetKey(int vk, bool down) {
    std::uint8_t& k = g_keys[vk & 0xFF];
    if (down && !(k & kDown))
        k ^= kToggled;
    k = static_cast<std::uint8_t>((k & kToggled) | (down ? kDown : 0));
}

// Generic modifier of a left/right code, 0 for other keys.
int GenericModifier(int sided) {
    switch (sided) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return 0;
    }
}

// Updates the entry for one key and, for a modifier, the generic entry with it. The message may
// name the modifier generically, with the side in lParam, or name the side directly.
void ApplyKey(int vk, LPARAM lParam, bool down) {
    int sided = SidedModifier(vk, lParam);
    // The code is already a sided one such as VK_RSHIFT, so lParam is not needed to find the side.
    if (sided == 0 && GenericModifier(vk) != 0)
        sided = vk;
    // An ordinary key has one entry and no twin to reconcile.
    if (sided == 0) {
        SetKey(vk, down);
        return;
    }
    SetKey(sided, down);
    const int generic = GenericModifier(sided);
    // Must be read before UpdateGeneric overwrites the down bit; the test at the end compares the
    // state before and after.
    const bool wasDown = (g_keys[generic] & kDown) != 0;
    switch (generic) {
    case VK_SHIFT:
        UpdateGeneric(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
        break;
    case VK_CONTROL:
        UpdateGeneric(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
        break;
    // Only VK_MENU can arrive here, since sided is one of the six left/right codes by now.
    default:
        UpdateGeneric(VK_MENU, VK_LMENU, VK_RMENU);
        break;
    }
    // The generic toggle flips when the modifier as a whole goes down. Pressing right Shift while
    // left Shift is held toggles VK_RSHIFT but not VK_SHIFT.
    if (!wasDown && (g_keys[generic] & kDown))
        g_keys[generic] ^= kToggled;
}

} // namespace

// The table changes only through this function, so the state seen by GetKeyState and MouseKeyFlags
// is as current as the last message applied here. The lock covers the whole update, so no reader
// sees a sided modifier changed and its generic entry still old.
void ApplyToKeyState(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(g_keyMutex);
    // Meaningful for key messages only. In mouse messages the low word of wParam holds button
    // flags, so those cases use fixed codes.
    const int vk = static_cast<int>(wParam & 0xFF);
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        ApplyKey(vk, lParam, true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        ApplyKey(vk, lParam, false);
        break;
    case WM_LBUTTONDOWN:
    // With double clicks enabled, the second press arrives as a double-click message in place of a
    // button-down. Without this case the button would read as up while held.
    case WM_LBUTTONDBLCLK:
        SetKey(VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
        SetKey(VK_LBUTTON, false);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        SetKey(VK_RBUTTON, true);
        break;
    case WM_RBUTTONUP:
        SetKey(VK_RBUTTON, false);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        SetKey(VK_MBUTTON, true);
        break;
    case WM_MBUTTONUP:
        SetKey(VK_MBUTTON, false);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        // The high word of wParam names the button; 2 is the second extra button and any other
        // value is taken as the first.
        SetKey(HIWORD(wParam) == 2 ? VK_XBUTTON2 : VK_XBUTTON1, true);
        break;
    case WM_XBUTTONUP:
        SetKey(HIWORD(wParam) == 2 ? VK_XBUTTON2 : VK_XBUTTON1, false);
        break;
    default:
        break;
    }
}

bool IsKeyDown(int vk) {
    std::lock_guard lock(g_keyMutex);
    return (g_keys[vk & 0xFF] & kDown) != 0;
}

// Builds the flags of a mouse message's wParam from the key table under a single lock, so they all
// describe the same moment. A button message has to be applied to the table first if its own
// button is to be included.
WPARAM MouseKeyFlags() {
    std::lock_guard lock(g_keyMutex);
    WPARAM flags = 0;
    if (g_keys[VK_LBUTTON] & kDown)
        flags |= MK_LBUTTON;
    if (g_keys[VK_RBUTTON] & kDown)
        flags |= MK_RBUTTON;
    if (g_keys[VK_MBUTTON] & kDown)
        flags |= MK_MBUTTON;
    if (g_keys[VK_XBUTTON1] & kDown)
        flags |= MK_XBUTTON1;
    if (g_keys[VK_XBUTTON2] & kDown)
        flags |= MK_XBUTTON2;
    // The generic entries suffice here, as ApplyKey keeps them down while either side is held. Alt
    // has no flag in this word.
    if (g_keys[VK_SHIFT] & kDown)
        flags |= MK_SHIFT;
    if (g_keys[VK_CONTROL] & kDown)
        flags |= MK_CONTROL;
    return flags;
}

namespace {
short KeyStateWord(int vk) {
    // Codes outside the table read as a key that is up. They are rejected, not masked, so 0x110
    // does not alias to VK_SHIFT (0x10).
    if (vk < 0 || vk > 0xFF)
        return 0;
    std::lock_guard lock(g_keyMutex);
    const std::uint8_t k = g_keys[vk];
    // A pressed key sets the sign bit, so callers may test either for a negative value or for
    // 0x8000. A held key with its toggle set gives 0x8001.
    return static_cast<short>(((k & kDown) ? 0x8000 : 0) | (k & kToggled));
}
} // namespace

} // namespace os::detail

short GetKeyState(int vk) {
    return os::detail::KeyStateWord(vk);
}

// Reads the same table as GetKeyState, not the hardware, so it too follows the messages applied so
// far. The mask drops the toggle bit: 0x8001 becomes 0x8000 and 0x0001 becomes 0.
short GetAsyncKeyState(int vk) {
    return static_cast<short>(os::detail::KeyStateWord(vk) & 0x8000);
}
