// Windows and their messages on SDL's offscreen driver: SDL events become
// Win32 messages, injected messages and the key state, the queue's order,
// WM_SIZE, WM_QUIT and DestroyWindow.
#include "platform/os/state.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Call {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Hangs on a window as its user data, which is how RecordingProc finds it. It has to outlive that
// window.
struct Recorder {
    std::vector<Call> calls;
    bool sawUserDataOnCreate = false;
};

// Records the call before passing it on, so a message that the default handling sends in turn is
// listed after its cause: WM_CLOSE comes before the WM_DESTROY it leads to. A window without user
// data gets 0 and no default handling.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* rec = static_cast<Recorder*>(os::GetWindowUserData(hwnd));
    if (!rec)
        return 0;
    if (msg == WM_CREATE)
        rec->sawUserDataOnCreate = true;
    rec->calls.push_back({msg, wParam, lParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Keeps the low 32 bits, so that a shift brings in zeros: a key release shifted right by 30 gives
// exactly 3, also when the LPARAM was sign-extended.
std::uint32_t Bits(LPARAM l) {
    return static_cast<std::uint32_t>(l);
}

// Gives each test a hidden 320 x 200 window whose calls are recorded in rec_. Tests feed it in two
// ways, through SDL events that carry windowId_ and through injected or posted messages. Drain
// then hands the queue to the procedure and returns what it took.
class OsWindow : public testing::Test {
  protected:
    void SetUp() override {
        os::WindowDesc desc;
        desc.title = L"os test";
        desc.x = 100;
        desc.y = 50;
        desc.width = 320;
        desc.height = 200;
        desc.hidden = true;
        desc.opengl = false;
        desc.userData = &rec_;
        hwnd_ = os::CreateAppWindow(desc, RecordingProc);
        ASSERT_NE(hwnd_, nullptr);
        // SDL events name their window by this number and not by a handle, so the Push helpers
        // need it.
        windowId_ = SDL_GetWindowID(os::detail::SdlWindow(hwnd_));
        // Creation already calls the procedure. Draining first and clearing afterwards lets the
        // tests count calls from zero.
        Drain();
        rec_.calls.clear();
    }
    void TearDown() override {
        // Some tests destroy the window themselves, and a second DestroyWindow would fail.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
        // Leave no key or button down for the next test.
        for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
            os::InjectMessage(nullptr, WM_KEYUP, vk, 0);
        // The releases come before the last Drain, so whatever they queue is taken here and not by
        // the next test.
        os::InjectMessage(nullptr, WM_LBUTTONUP, 0, 0);
        Drain();
    }

    // Takes every queued message, dispatches it, and returns what was taken.
    std::vector<MSG> Drain() {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT belongs to no window, so it ends the loop and is neither returned nor
            // dispatched.
            if (msg.message == WM_QUIT)
                break;
            // Stored before the dispatch, because the procedure may destroy the window while it
            // handles the message.
            taken.push_back(msg);
            DispatchMessageW(&msg);
        }
        return taken;
    }

    // Only the messages of the given kinds, in order.
    static std::vector<MSG> Only(const std::vector<MSG>& all, std::initializer_list<UINT> kinds) {
        std::vector<MSG> out;
        for (const MSG& m : all) {
            // The result follows the order of the messages, not that of the kinds. A kind listed
            // twice would add its messages twice.
            for (UINT k : kinds) {
                if (m.message == k)
                    out.push_back(m);
            }
        }
        return out;
    }

    // The modifiers are given by hand, as SDL would report them at that moment, and need not match
    // the keys pushed before. SDL copies the event, so a local one will do. A failed assertion
    // leaves this helper but not the calling test.
    void PushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId_;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // The click count is what marks a double click: the second press carries 2.
    void PushButton(Uint32 type, Uint8 button, int x, int y, Uint8 clicks = 1) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = windowId_;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void PushWindowEvent(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId_;
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // The window keeps a pointer to this member, so TearDown destroys the window while the member
    // is still alive.
    Recorder rec_;
    HWND hwnd_ = nullptr;
    Uint32 windowId_ = 0;
};

TEST_F(OsWindow, CreationSendsCreateThenSizeWithUserDataSet) {
    // A second window with its own recorder, because SetUp has already cleared the calls made
    // while the fixture's window was created.
    Recorder rec;
    os::WindowDesc desc;
    desc.width = 123;
    desc.height = 45;
    desc.hidden = true;
    desc.opengl = false;
    desc.userData = &rec;
    HWND hwnd = os::CreateAppWindow(desc, RecordingProc);
    ASSERT_NE(hwnd, nullptr);
    // Had the user data been set after WM_CREATE, RecordingProc would have found none and recorded
    // nothing for it.
    EXPECT_TRUE(rec.sawUserDataOnCreate);
    // Nothing is drained in between, so both calls were made inside CreateAppWindow. The size is
    // packed with the width in the low word and the height in the high word.
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].msg, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(rec.calls[1].msg, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(rec.calls[1].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(rec.calls[1].lParam), 123);
    EXPECT_EQ(HIWORD(rec.calls[1].lParam), 45);
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 123);
    EXPECT_EQ(rc.bottom, 45);
    EXPECT_NE(hwnd, hwnd_);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(OsWindow, InjectedAndPostedMessagesReachTheProcedureInOrder) {
    os::InjectMessage(hwnd_, WM_KEYDOWN, 'A', 0x001E0001);
    os::InjectMessage(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    PostMessageW(hwnd_, WM_USER + 7, 1, 2);
    os::InjectMessage(hwnd_, WM_CHAR, 'a', 1);
    // 0xC01E0001 is a release of scan code 0x1E: bits 30 and 31 on top of the repeat count 1.
    os::InjectMessage(hwnd_, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u));
    Drain();
    const UINT expected[] = {WM_KEYDOWN, WM_MOUSEMOVE, WM_USER + 7, WM_CHAR, WM_KEYUP};
    // Exactly five calls: the injected press of 'A' does not add a character of its own beside the
    // injected WM_CHAR.
    ASSERT_EQ(rec_.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(rec_.calls[i].msg, expected[i]) << i;
    EXPECT_EQ(rec_.calls[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(rec_.calls[2].wParam, 1u);
    EXPECT_EQ(rec_.calls[2].lParam, 2);
}

TEST_F(OsWindow, PeekWithoutRemoveLeavesTheMessageAndFiltersApply) {
    PostMessageW(hwnd_, WM_USER, 0, 0);
    PostMessageW(hwnd_, WM_USER + 1, 0, 0);
    MSG msg;
    // The filter reaches past the older WM_USER. The two unfiltered calls that follow still get
    // the messages in posting order, so this look neither took nor moved one.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd_, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageW(&msg, hwnd_, WM_USER, WM_USER + 1, PM_REMOVE));
}

// The message and the Alt bit are expected apart, because Ctrl+Alt gives an ordinary WM_KEYDOWN
// that still has the bit set.
struct AltCase {
    const char* what;
    Uint16 mod;
    UINT expected;
    bool altBit;
};

TEST_F(OsWindow, EnterWithModifiersGivesTheWin32KeyMessage) {
    const AltCase cases[] = {
        {"plain Enter", KMOD_NONE, WM_KEYDOWN, false},
        {"Alt+Enter", KMOD_LALT, WM_SYSKEYDOWN, true},
        {"right Alt+Enter", KMOD_RALT, WM_SYSKEYDOWN, true},
        {"Ctrl+Alt+Enter", KMOD_LALT | KMOD_LCTRL, WM_KEYDOWN, true},
        {"Shift+Enter", KMOD_LSHIFT, WM_KEYDOWN, false},
    };
    for (const AltCase& c : cases) {
        PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, c.mod);
        // WM_CHAR is left out of the kinds, because Enter also gives a character, which would
        // upset the count of one.
        const std::vector<MSG> keys = Only(Drain(), {WM_KEYDOWN, WM_SYSKEYDOWN});
        ASSERT_EQ(keys.size(), 1u) << c.what;
        EXPECT_EQ(keys[0].message, c.expected) << c.what;
        EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_RETURN)) << c.what;
        EXPECT_EQ((Bits(keys[0].lParam) >> 29) & 1, c.altBit ? 1u : 0u) << c.what;
        // The same bit as in the line above, bit 29, read the way Win32 code does it: bit 13 of
        // the high word.
        EXPECT_EQ(HIWORD(keys[0].lParam) & KF_ALTDOWN, c.altBit ? KF_ALTDOWN : 0) << c.what;
        // The release is pushed and drained so that the next case starts with Enter up and an
        // empty queue.
        PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN, c.mod);
        Drain();
    }
}

TEST_F(OsWindow, AltPressAndReleaseAreSystemKeys) {
    PushKey(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_NONE); // SDL has dropped Alt already
    const std::vector<MSG> keys = Only(Drain(), {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(keys[2].message, static_cast<UINT>(WM_SYSKEYUP));
    EXPECT_EQ(keys[3].message, static_cast<UINT>(WM_SYSKEYUP));
    EXPECT_EQ(keys[3].wParam, static_cast<WPARAM>(VK_MENU));
    // The last release must have bit 29 too, although its event carries no modifier; a translation
    // that looked at the modifiers alone would make it a plain WM_KEYUP.
    for (const MSG& m : keys)
        EXPECT_TRUE(Bits(m.lParam) & (1u << 29)) << m.message;
    EXPECT_TRUE(Bits(keys[2].lParam) & (1u << 31));
    EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
}

TEST_F(OsWindow, AutoRepeatSetsBit30AndEnterGivesACharacter) {
    PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, true);
    PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
    const std::vector<MSG> all = Only(Drain(), {WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    // The five are press, character, repeated press, character, release. The repeat gives a
    // character as well.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_FALSE(Bits(all[0].lParam) & (1u << 30));
    EXPECT_EQ(all[1].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(all[1].wParam, static_cast<WPARAM>('\r'));
    EXPECT_EQ(all[2].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_TRUE(Bits(all[2].lParam) & (1u << 30));
    EXPECT_EQ(all[4].message, static_cast<UINT>(WM_KEYUP));
    // A release has both bit 30 (was down) and bit 31 (going up) set, so the top two bits read 3.
    EXPECT_EQ(Bits(all[4].lParam) >> 30, 3u);
}

TEST_F(OsWindow, TextInputGivesOneCharacterPerCodePoint) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId_;
    // Seven bytes of UTF-8 (1 + 2 + 4) and the null make three code points. The last one arrives
    // whole in one message, as 0x1F600, and not as a surrogate pair.
    const char text[] = "a\xC3\xA9\xF0\x9F\x98\x80"; // a, e acute, U+1F600
    std::memcpy(e.text.text, text, sizeof text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const std::vector<MSG> chars = Only(Drain(), {WM_CHAR});
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(chars[1].wParam, static_cast<WPARAM>(0xE9));
    EXPECT_EQ(chars[2].wParam, static_cast<WPARAM>(0x1F600));
}

// A file dropped on the window: one WM_DROPFILES whose handle gives the
// path (count, length, a copy cut to the buffer) until DragFinish.
TEST_F(OsWindow, DroppedFileGivesDropFilesWithThePathUntilFinished) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.windowID = windowId_;
    const char path[] = "/tmp/caf\xC3\xA9 picture.png"; // SDL frees it
    // Taken from SDL's own allocator, because SDL's release has to match it. sizeof counts the
    // null, so the copy is terminated.
    e.drop.file = static_cast<char*>(SDL_malloc(sizeof path));
    std::memcpy(e.drop.file, path, sizeof path);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const std::vector<MSG> drops = Only(Drain(), {WM_DROPFILES});
    ASSERT_EQ(drops.size(), 1u);
    // Drain has already dispatched the message, so the handle has to stay good after the procedure
    // returns.
    const HDROP drop = reinterpret_cast<HDROP>(drops[0].wParam);
    const std::wstring want = L"/tmp/caf\u00e9 picture.png";
    // The index 0xFFFFFFFF asks for the number of files, and a null buffer for the length without
    // the null.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 1u);
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), want.size());
    wchar_t full[64];
    EXPECT_EQ(DragQueryFileW(drop, 0, full, 64), want.size());
    EXPECT_EQ(std::wstring(full), want);
    wchar_t cut[5];
    // Room for five is four characters and the null, and the result counts the characters copied.
    EXPECT_EQ(DragQueryFileW(drop, 0, cut, 5), 4u);
    EXPECT_EQ(std::wstring(cut), L"/tmp");
    EXPECT_EQ(DragQueryFileW(drop, 1, full, 64), 0u) << "there is one file only";
    DragFinish(drop);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "a finished drop is gone";
}

// Drops that are never finished do not pile up: the oldest go first.
TEST(OsDrop, UnfinishedDropsAreBoundedOldestFirst) {
    const HDROP first = os::CreateDrop({L"a"});
    HDROP last = nullptr;
    // This makes 41 drops in all. The first has to be gone and the newest still there, so the test
    // accepts any limit from 1 to 40.
    for (int i = 0; i < 40; ++i)
        last = os::CreateDrop({L"b"});
    EXPECT_EQ(DragQueryFileW(first, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileW(last, 0xFFFFFFFF, nullptr, 0), 1u);
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(last);
}

TEST_F(OsWindow, KeyStateFollowsInjectedMessages) {
    // Both shift keys arrive as VK_SHIFT; the scan code in bits 16 to 23 tells the side, 0x36 for
    // right and 0x2A for left. The state changes on injection, before the queue is drained.
    os::InjectMessage(hwnd_, WM_KEYDOWN, VK_SHIFT, 0x00360001); // right shift
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
    os::InjectMessage(hwnd_, WM_KEYDOWN, VK_SHIFT, 0x002A0001); // left shift as well
    // Releases the right key while the left one is held: VK_SHIFT stands for either side and goes
    // up with the last of them.
    os::InjectMessage(hwnd_, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0360001u));
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000) << "left shift is still down";
    os::InjectMessage(hwnd_, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001u));
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);

    // The toggle bit may be left over from an earlier test, so the checks compare with its value
    // here and not with a fixed one.
    const short before = GetKeyState('Q');
    os::InjectMessage(hwnd_, WM_KEYDOWN, 'Q', 0);
    EXPECT_TRUE(GetKeyState('Q') & 0x8000);
    EXPECT_NE(GetKeyState('Q') & 1, before & 1) << "a press flips the toggle bit";
    os::InjectMessage(hwnd_, WM_KEYUP, 'Q', 0);
    // After the release the down bit is clear and just the flipped toggle bit remains: 0 before
    // gives 1 now.
    EXPECT_EQ(GetKeyState('Q'), static_cast<short>((before & 1) ^ 1));
    Drain();
}

TEST_F(OsWindow, MouseMessagesPackSignedClientCoordinatesAndButtonFlags) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = windowId_;
    move.motion.x = -5; // outside the client area while captured
    move.motion.y = -7;
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    // Drained on its own before Shift goes down, so the move is checked with no flags set.
    std::vector<MSG> mouse = Only(Drain(), {WM_MOUSEMOVE});
    os::InjectMessage(hwnd_, WM_KEYDOWN, VK_SHIFT, 0);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 150);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 301, 151);
    // The click count of 2 turns this press into WM_LBUTTONDBLCLK, which replaces WM_LBUTTONDOWN
    // and does not follow it.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 301, 151, 2);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 301, 151, 2);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 2);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 2);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 3, 4);
    for (const MSG& m : Only(Drain(), {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                       WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN})) {
        mouse.push_back(m);
    }
    // One move and the seven button messages pushed after it.
    ASSERT_EQ(mouse.size(), 8u);
    EXPECT_EQ(mouse[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    // The macros read each 16-bit half as signed; LOWORD would give 65531 for -5.
    EXPECT_EQ(GET_X_LPARAM(mouse[0].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(mouse[0].lParam), -7);
    EXPECT_EQ(mouse[0].wParam, 0u);
    EXPECT_EQ(mouse[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(mouse[1].wParam, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(GET_X_LPARAM(mouse[1].lParam), 300);
    EXPECT_EQ(GET_Y_LPARAM(mouse[1].lParam), 150);
    EXPECT_EQ(mouse[2].message, static_cast<UINT>(WM_LBUTTONUP));
    // On a release the flags show what is still held, so the button just let go is missing.
    EXPECT_EQ(mouse[2].wParam, static_cast<WPARAM>(MK_SHIFT));
    EXPECT_EQ(mouse[3].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(mouse[3].wParam, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(mouse[4].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(mouse[5].message, static_cast<UINT>(WM_RBUTTONDOWN));
    EXPECT_EQ(mouse[5].wParam, static_cast<WPARAM>(MK_RBUTTON | MK_SHIFT));
    EXPECT_EQ(mouse[6].message, static_cast<UINT>(WM_RBUTTONUP));
    EXPECT_EQ(mouse[7].message, static_cast<UINT>(WM_MBUTTONDOWN));
    EXPECT_EQ(mouse[7].wParam, static_cast<WPARAM>(MK_MBUTTON | MK_SHIFT));
    EXPECT_TRUE(GetKeyState(VK_MBUTTON) & 0x8000);
    // TearDown lets go of the left button but not of this one, so the test has to release it.
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 3, 4);
    Drain();
    EXPECT_FALSE(GetKeyState(VK_MBUTTON) & 0x8000);
}

TEST_F(OsWindow, WheelGives120PerNotchAtScreenCoordinates) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(os::detail::SdlWindow(hwnd_), &wx, &wy);
    // Each delta is notches times 120, with the sign turned for a flipped wheel. In the 0.5 case
    // the whole-number field is cut to 0, so the 60 can come from preciseY alone.
    const struct {
        float notches;
        Uint32 direction;
        int delta;
    } cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120},
                 {-2, SDL_MOUSEWHEEL_NORMAL, -240},
                 {1, SDL_MOUSEWHEEL_FLIPPED, -120},
                 {0.5f, SDL_MOUSEWHEEL_NORMAL, 60}};
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowId_;
        e.wheel.y = static_cast<Sint32>(c.notches);
        e.wheel.preciseY = c.notches;
        e.wheel.direction = c.direction;
        e.wheel.mouseX = 12;
        e.wheel.mouseY = 34;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        const std::vector<MSG> wheel = Only(Drain(), {WM_MOUSEWHEEL});
        ASSERT_EQ(wheel.size(), 1u) << c.notches;
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), c.delta) << c.notches;
        // Wheel messages carry screen coordinates, unlike the moves and buttons above, so the
        // window's position is added to 12 and 34.
        EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), wx + 12);
        EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), wy + 34);
    }
}

TEST_F(OsWindow, CursorPositionFollowsMouseMessagesInScreenCoordinates) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(os::detail::SdlWindow(hwnd_), &wx, &wy);
    // The position is read back without a Drain, so it has to follow the injection itself and not
    // the dispatch.
    os::InjectMessage(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(7, 9));
    POINT pt{};
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, wx + 7);
    EXPECT_EQ(pt.y, wy + 9);
    ASSERT_TRUE(ScreenToClient(hwnd_, &pt));
    EXPECT_EQ(pt.x, 7);
    EXPECT_EQ(pt.y, 9);
    ASSERT_TRUE(ClientToScreen(hwnd_, &pt));
    EXPECT_EQ(pt.x, wx + 7);
    Drain();
}

TEST_F(OsWindow, SetClientSizeQueuesOneWmSize) {
    ASSERT_TRUE(os::SetClientSize(hwnd_, 400, 300));
    const std::vector<MSG> sizes = Only(Drain(), {WM_SIZE});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(sizes[0].lParam), 400);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 300);
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    EXPECT_EQ(rc.right, 400);
    EXPECT_EQ(rc.bottom, 300);
    // The size is already 400 x 300, so the call succeeds but has nothing to report.
    ASSERT_TRUE(os::SetClientSize(hwnd_, 400, 300));
    EXPECT_TRUE(Only(Drain(), {WM_SIZE}).empty()) << "no change, no message";
}

TEST_F(OsWindow, FullscreenAndBackRestoresTheWindowedSize) {
    ShowWindow(hwnd_, SW_SHOW); // SDL applies full screen to shown windows only
    // A width and height of 0 take the desktop's size, as the client rectangle below confirms.
    ASSERT_TRUE(os::SetFullscreen(hwnd_, true, 0, 0));
    EXPECT_TRUE(os::IsFullscreen(hwnd_));
    const os::DisplayMode desktop = os::GetDesktopMode(0);
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    EXPECT_EQ(rc.right, desktop.width);
    EXPECT_EQ(rc.bottom, desktop.height);
    std::vector<MSG> sizes = Only(Drain(), {WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    // The switch may queue more than one WM_SIZE, so the last one is checked, as it holds the
    // final size.
    EXPECT_EQ(LOWORD(sizes.back().lParam), desktop.width);

    ASSERT_TRUE(os::SetFullscreen(hwnd_, false, 0, 0));
    EXPECT_FALSE(os::IsFullscreen(hwnd_));
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    // 320 x 200 is the size SetUp asked for, so it has to be remembered across full screen.
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
    sizes = Only(Drain(), {WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(LOWORD(sizes.back().lParam), 320);
    EXPECT_EQ(HIWORD(sizes.back().lParam), 200);
}

TEST_F(OsWindow, WindowTextRoundTripsAndTruncates) {
    ASSERT_TRUE(SetWindowTextW(hwnd_, L"Bilateral \u00e9 filter"));
    wchar_t buf[64];
    // 18 counts characters, not bytes: the accented letter is one here and two in the UTF-8 title
    // that SDL holds.
    EXPECT_EQ(GetWindowTextW(hwnd_, buf, 64), 18);
    EXPECT_STREQ(buf, L"Bilateral \u00e9 filter");
    EXPECT_EQ(GetWindowTextW(hwnd_, buf, 5), 4);
    EXPECT_STREQ(buf, L"Bila");
    EXPECT_STREQ(SDL_GetWindowTitle(os::detail::SdlWindow(hwnd_)), "Bilateral \xC3\xA9 filter");
}

TEST_F(OsWindow, CloseEventGivesWmCloseAndTheDefaultProcedureDestroys) {
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // Drain dispatches the message, RecordingProc passes it to DefWindowProcW, and the window is
    // destroyed inside that call. That is why WM_DESTROY is the last recorded call.
    const std::vector<MSG> closes = Only(Drain(), {WM_CLOSE});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].hwnd, hwnd_);
    EXPECT_FALSE(IsWindow(hwnd_)) << "DefWindowProcW destroys on WM_CLOSE";
    ASSERT_FALSE(rec_.calls.empty());
    EXPECT_EQ(rec_.calls.back().msg, static_cast<UINT>(WM_DESTROY));
}

TEST_F(OsWindow, FocusEventsGiveActivateAppAndTheFocus) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<MSG> act = Only(Drain(), {WM_ACTIVATEAPP});
    ASSERT_EQ(act.size(), 1u);
    EXPECT_EQ(act[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(GetFocus(), hwnd_);
    EXPECT_EQ(GetForegroundWindow(), hwnd_);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    act = Only(Drain(), {WM_ACTIVATEAPP});
    ASSERT_EQ(act.size(), 1u);
    EXPECT_EQ(act[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(OsWindow, DestroyWindowSendsWmDestroyAndTheHandleDies) {
    // Left in the queue on purpose: it has to vanish with the window and never reach the
    // procedure.
    PostMessageW(hwnd_, WM_USER, 0, 0);
    ASSERT_TRUE(DestroyWindow(hwnd_));
    ASSERT_EQ(rec_.calls.size(), 1u) << "WM_DESTROY is sent, not queued";
    EXPECT_EQ(rec_.calls[0].msg, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hwnd_));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) << "its queued messages are gone";
    // From here on each call gets the dead handle and has to report failure in its own way: FALSE,
    // 0, a null pointer, or -1 from GetMessageW, since 0 would mean WM_QUIT there.
    RECT rc{};
    EXPECT_FALSE(GetClientRect(hwnd_, &rc));
    EXPECT_FALSE(GetWindowRect(hwnd_, &rc));
    EXPECT_FALSE(PostMessageW(hwnd_, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowTextW(hwnd_, L"x"));
    EXPECT_FALSE(os::SetClientSize(hwnd_, 10, 10));
    EXPECT_FALSE(os::SetFullscreen(hwnd_, true, 0, 0));
    EXPECT_FALSE(DestroyWindow(hwnd_));
    EXPECT_EQ(SendMessageW(hwnd_, WM_USER, 0, 0), 0);
    EXPECT_EQ(os::GetWindowUserData(hwnd_), nullptr);
    EXPECT_EQ(GetMessageW(&msg, hwnd_, 0, 0), -1);
    // The count is still one, so neither the posted nor the sent message reached the procedure.
    EXPECT_EQ(rec_.calls.size(), 1u);
}

TEST_F(OsWindow, QuitComesAfterQueuedMessages) {
    // Quit is asked for before the message is posted, yet it is delivered after it: it waits until
    // the queue has nothing else to give.
    PostQuitMessage(3);
    PostMessageW(hwnd_, WM_USER, 0, 0);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // FALSE is what ends a usual message loop, and wParam carries the exit code 3. The look with
    // PM_NOREMOVE before it left the message in place.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
}

TEST_F(OsWindow, CaptureIsTrackedAndChangesAreReported) {
    // The result is the window that held the capture before, here none.
    EXPECT_EQ(SetCapture(hwnd_), nullptr);
    EXPECT_EQ(GetCapture(), hwnd_);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_FALSE(rec_.calls.empty());
    // No Drain comes first, so WM_CAPTURECHANGED was sent straight to the procedure by the
    // release.
    EXPECT_EQ(rec_.calls.back().msg, static_cast<UINT>(WM_CAPTURECHANGED));
}

TEST_F(OsWindow, CursorCounterAndClipRectangle) {
    // Each call returns the new count, which starts at 0. As many calls show as hide, so the
    // cursor is back at 0 for later tests.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(hwnd_, &window));
    // The rectangle is in screen coordinates, while SDL wants it relative to the window. The
    // window's position drops out: x 10, y 20, width 110 - 10 = 100, height 70 - 20 = 50.
    const RECT clip{window.left + 10, window.top + 20, window.left + 110, window.top + 70};
    ASSERT_TRUE(ClipCursor(&clip));
    const SDL_Rect* rect = SDL_GetWindowMouseRect(os::detail::SdlWindow(hwnd_));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->x, 10);
    EXPECT_EQ(rect->y, 20);
    EXPECT_EQ(rect->w, 100);
    EXPECT_EQ(rect->h, 50);
    ASSERT_TRUE(ClipCursor(nullptr));
    EXPECT_EQ(SDL_GetWindowMouseRect(os::detail::SdlWindow(hwnd_)), nullptr);
}

TEST_F(OsWindow, FullscreenAtAGivenModeSize) {
    ShowWindow(hwnd_, SW_SHOW);
    const os::DisplayMode mode = os::GetDisplayModes(0).back(); // the smallest there is
    ASSERT_TRUE(os::SetFullscreen(hwnd_, true, mode.width, mode.height));
    EXPECT_TRUE(os::IsFullscreen(hwnd_));
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    EXPECT_EQ(rc.right, mode.width);
    EXPECT_EQ(rc.bottom, mode.height);
    ASSERT_TRUE(os::SetFullscreen(hwnd_, false, 0, 0));
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    EXPECT_EQ(rc.right, 320);
    Drain();
}

TEST_F(OsWindow, GetMessageWakesForAMessagePostedFromAnotherThread) {
    std::thread poster([this] {
        // The pause makes it likely that the other thread is already waiting in GetMessageW. The
        // result is the same if it is not.
        Sleep(20);
        PostMessageW(hwnd_, WM_USER + 3, 5, 6);
    });
    MSG msg{};
    BOOL got;
    // Other messages may come first and are passed over. The loop also ends on 0 (WM_QUIT) and on
    // -1 (an error), so it cannot spin on either.
    do {
        got = GetMessageW(&msg, nullptr, 0, 0);
    } while (got > 0 && msg.message != WM_USER + 3);
    // A std::thread destroyed while still joinable ends the process, so the join comes before the
    // checks.
    poster.join();
    EXPECT_EQ(got, TRUE);
    EXPECT_EQ(msg.hwnd, hwnd_);
    EXPECT_EQ(msg.wParam, 5u);
}

// Answering WM_CREATE with -1 refuses the window, as in Win32, and CreateAppWindow then has to
// return null.
LRESULT RefusingProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_CREATE ? -1 : 0;
}

TEST(OsWindowCreate, RefusedCreateGivesNoWindow) {
    os::WindowDesc desc;
    desc.hidden = true;
    desc.opengl = false;
    EXPECT_EQ(os::CreateAppWindow(desc, RefusingProc), nullptr);
}

TEST(OsVideo, DisplayModesAreNeverEmptyAndSortedLargestFirst) {
    const std::vector<os::DisplayMode> modes = os::GetDisplayModes(0);
    ASSERT_FALSE(modes.empty());
    for (size_t i = 1; i < modes.size(); ++i) {
        // Compares widths alone and allows equal ones, since several modes may share a width and
        // differ in height.
        EXPECT_GE(modes[i - 1].width, modes[i].width);
    }
    const os::DisplayMode desktop = os::GetDesktopMode(0);
    EXPECT_GT(desktop.width, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktop.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktop.height);
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
    EXPECT_GE(os::GetDisplayCount(), 1);
}

TEST(OsVideo, OffscreenDriverWithoutADisplay) {
    if (os::HasDisplay())
        GTEST_SKIP() << "a display is present";
    ASSERT_TRUE(os::InitVideo());
    EXPECT_EQ(os::VideoDriverName(), "offscreen");
    // Shutting video down also clears the driver's name, so an empty name means that video is not
    // running.
    os::QuitVideo();
    EXPECT_EQ(os::VideoDriverName(), "");
}

} // namespace
