// The default hot keys, driven through the window procedure: handled only
// when the program's message callback did not mark the key as processed, and
// only with the switches that turn them on.
#include "framework_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using dxut_test::FrameworkTest;
using dxut_test::Rec;

// Sends key and mouse messages straight to the framework's window and checks what the default hot
// keys do with them. A message callback stands in for the program: it logs the messages and, while
// this flag is true, marks key presses as processed, so the same key can be tried taken and
// untaken. SetUp registers that callback on top of the fixture's recorder. The Esc and Pause tests
// need a window alone; those for F3, F8 and Alt+Enter start a device too.
bool g_consume = false;
std::vector<UINT> g_seen;

LRESULT CALLBACK GatingMsgProc(HWND, UINT msg, WPARAM, LPARAM, bool* pbNoFurtherProcessing, void*) {
    // Logged before the decision, so a message that is consumed appears in the list as well.
    g_seen.push_back(msg);
    // Limited to key presses: key releases, mouse messages and the close and destroy messages go
    // through whatever the flag says.
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        *pbNoFurtherProcessing = g_consume;
    return 0;
}

// Bit 29 of a key message's lParam says that Alt is held. KF_ALTDOWN is defined for the high word,
// hence the shift by 16.
constexpr LPARAM kAltDown = static_cast<LPARAM>(KF_ALTDOWN) << 16;

class DxutHotKeys : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_consume = false;
        g_seen.clear();
        // Follows the base set-up, which begins by shutting the framework down, so the callback is
        // registered with the framework that the test will use.
        DXUTSetCallbackMsgProc(GatingMsgProc, nullptr);
    }
    // SendMessageW returns after the window procedure has run, so the effect of a key can be
    // checked on the next line without a message loop.
    static LRESULT Key(WPARAM vk, LPARAM lParam = 0, UINT msg = WM_KEYDOWN) {
        return SendMessageW(DXUTGetHWND(), msg, vk, lParam);
    }
    // Window only, no device: enough for Esc and Pause.
    void WindowOnly(bool hotkeys = true) {
        ASSERT_EQ(DXUTInit(false, hotkeys, false, true), S_OK);
        ASSERT_EQ(DXUTCreateWindow(L"Keys"), S_OK);
        ASSERT_NE(DXUTGetHWND(), nullptr);
    }
};

// Sends the same key twice: the first is taken by the callback and must do nothing, the second
// must close the window.
TEST_F(DxutHotKeys, EscapeClosesTheWindowUnlessTheCallbackTookIt) {
    WindowOnly();
    // Kept in a local because DXUTGetHWND returns null once the window is gone, and IsWindow needs
    // the old handle.
    const HWND hwnd = DXUTGetHWND();
    g_consume = true;
    Key(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(hwnd));
    g_consume = false;
    Key(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(DXUTGetHWND(), nullptr);
    // The program saw the close and the destruction, in that order.
    const auto close = std::find(g_seen.begin(), g_seen.end(), static_cast<UINT>(WM_CLOSE));
    ASSERT_NE(close, g_seen.end());
    // Starts at the WM_CLOSE found above and not at the beginning, which is what proves the order.
    EXPECT_NE(std::find(close, g_seen.end(), static_cast<UINT>(WM_DESTROY)), g_seen.end());
    // The destruction ends the message loop.
    MSG msg{};
    bool quit = false;
    // Empties the queue and remembers whether WM_QUIT was in it. The null window is needed because
    // WM_QUIT belongs to the thread and not to a window.
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(DxutHotKeys, PauseTogglesTheTimePauseUnlessTheCallbackTookIt) {
    WindowOnly();
    g_consume = true;
    Key(VK_PAUSE);
    EXPECT_FALSE(DXUTIsTimePaused());
    g_consume = false;
    Key(VK_PAUSE);
    EXPECT_TRUE(DXUTIsTimePaused());
    // The key pauses time alone; frames go on being rendered.
    EXPECT_FALSE(DXUTIsRenderingPaused());
    // Bit 30 of lParam marks a key that was already down, so holding Pause gives one toggle and
    // not a flicker.
    Key(VK_PAUSE, static_cast<LPARAM>(KF_REPEAT) << 16); // auto-repeat does not toggle again
    EXPECT_TRUE(DXUTIsTimePaused());
    Key(VK_PAUSE);
    EXPECT_FALSE(DXUTIsTimePaused());
}

TEST_F(DxutHotKeys, NoHotKeysWithoutTheSwitch) {
    WindowOnly(false);
    const HWND hwnd = DXUTGetHWND();
    Key(VK_PAUSE);
    EXPECT_FALSE(DXUTIsTimePaused());
    Key(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(hwnd));
}

// Reads the fill mode back from the device: solid while the key is taken, then wireframe, then
// solid again.
TEST_F(DxutHotKeys, F8TogglesTheFillMode) {
    ASSERT_EQ(Start(), S_OK);
    IDirect3DDevice9* device = DXUTGetD3DDevice();
    DWORD mode = 0;
    g_consume = true;
    Key(VK_F8);
    device->GetRenderState(D3DRS_FILLMODE, &mode);
    EXPECT_EQ(mode, static_cast<DWORD>(D3DFILL_SOLID));
    g_consume = false;
    Key(VK_F8);
    device->GetRenderState(D3DRS_FILLMODE, &mode);
    EXPECT_EQ(mode, static_cast<DWORD>(D3DFILL_WIREFRAME));
    Key(VK_F8);
    device->GetRenderState(D3DRS_FILLMODE, &mode);
    EXPECT_EQ(mode, static_cast<DWORD>(D3DFILL_SOLID));
}

TEST_F(DxutHotKeys, AltEnterTogglesFullScreenAndBack) {
    ASSERT_EQ(Start(320, 240), S_OK);
    g_consume = true;
    Key(VK_RETURN, kAltDown, WM_SYSKEYDOWN);
    EXPECT_TRUE(DXUTIsWindowed());
    g_consume = false;
    Key(VK_RETURN, 0, WM_SYSKEYDOWN); // Enter without Alt is no hot key
    EXPECT_TRUE(DXUTIsWindowed());
    Key(VK_RETURN, kAltDown, WM_SYSKEYDOWN);
    EXPECT_FALSE(DXUTIsWindowed());
    EXPECT_FALSE(DXUTIsRenderingPaused());
    // Same device, reset for the new mode.
    EXPECT_EQ(Rec().events, (std::vector<std::string>{"created", "reset", "lost", "reset"}));
    // The way back must restore the window's former size and not keep the full-screen one, so back
    // buffer and client area are both compared with 320x240.
    Key(VK_RETURN, kAltDown, WM_SYSKEYDOWN);
    EXPECT_TRUE(DXUTIsWindowed());
    EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 320u);
    EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 240u);
    RECT rc = DXUTGetWindowClientRect();
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 240);
}

// Covers both kinds of machine. Without a reference device the switch fails and the running device
// must survive it; with one, the old device is destroyed and a new one created, which the event
// list shows.
TEST_F(DxutHotKeys, F3SwitchesDeviceTypesOrKeepsTheHardwareDevice) {
    ASSERT_EQ(Start(), S_OK);
    BeginCapture();
    Key(VK_F3);
    const std::string err = EndCapture();
    EXPECT_NE(DXUTGetD3DDevice(), nullptr);
    EXPECT_FALSE(DXUTIsRenderingPaused());
    if (!RefOffered()) {
        // Reported; the hardware device stays as it was.
        EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_HAL);
        EXPECT_NE(err.find("hr=D3DERR_NOTAVAILABLE"), std::string::npos) << err;
        EXPECT_EQ(DXUTGetExitCode(), 0);
        EXPECT_EQ(Rec().events, (std::vector<std::string>{"created", "reset"}));
        return;
    }
    // A new device of the other type; exit code 11 while on the reference device.
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(DXUTGetExitCode(), 11);
    EXPECT_EQ(Rec().events,
              (std::vector<std::string>{"created", "reset", "lost", "destroyed", "created", "reset"}));
    Key(VK_F3);
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(DXUTGetExitCode(), 0);
}

// F3 changes the device type and nothing else: what was chosen (here as the
// settings dialog would apply it) comes through both switches.
TEST_F(DxutHotKeys, F3KeepsEveryOtherChosenSetting) {
    ASSERT_EQ(Start(320, 240), S_OK);
    if (!RefOffered())
        GTEST_SKIP() << "no reference device offered";
    DXUTDeviceSettings chosen = DXUTGetDeviceSettings();
    chosen.pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT; // "Vertical sync" ticked
    chosen.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    chosen.pp.AutoDepthStencilFormat = D3DFMT_D16;
    chosen.pp.BackBufferWidth = 300;
    chosen.pp.BackBufferHeight = 200;
    ASSERT_EQ(DXUTCreateDeviceFromSettings(&chosen), S_OK);
    // Two presses: the first leads to the reference device, the second back to hardware. The
    // settings must survive both, so a value lost on the first switch is caught there.
    for (D3DDEVTYPE expected : {D3DDEVTYPE_REF, D3DDEVTYPE_HAL}) {
        Key(VK_F3);
        const DXUTDeviceSettings now = DXUTGetDeviceSettings();
        ASSERT_EQ(now.DeviceType, expected);
        EXPECT_EQ(now.pp.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT));
        EXPECT_NE(std::wstring(DXUTGetFrameStats(false)).find(L"vsync on"), std::wstring::npos)
            << DXUTGetFrameStats(false);
        EXPECT_EQ(now.BehaviorFlags, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
        EXPECT_EQ(now.pp.AutoDepthStencilFormat, D3DFMT_D16);
        EXPECT_EQ(now.pp.BackBufferWidth, 300u);
        EXPECT_EQ(now.pp.BackBufferHeight, 200u);
        const RECT rc = DXUTGetWindowClientRect();
        EXPECT_EQ(rc.right, 300);
        EXPECT_EQ(rc.bottom, 200);
    }
}

// Checks the pressed state alone. The release must clear it again, or a key would seem held for
// ever.
TEST_F(DxutHotKeys, KeyStateFollowsTheMessages) {
    WindowOnly();
    g_consume = true; // tracked even when the program takes the key
    Key('W');
    EXPECT_TRUE(DXUTIsKeyDown('W'));
    Key('W', 0, WM_KEYUP);
    EXPECT_FALSE(DXUTIsKeyDown('W'));
    SendMessageW(DXUTGetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(DXUTIsMouseButtonDown(VK_LBUTTON));
    SendMessageW(DXUTGetHWND(), WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(DXUTIsMouseButtonDown(VK_LBUTTON));
}

TEST_F(DxutHotKeys, InjectedEscapeEndsTheMainLoopWithCode0) {
    ASSERT_EQ(Start(), S_OK);
    Rec().onFrame = [](int frame) {
        // Injected in the third frame move, so the loop itself has to pick the key up. The count
        // of 3 below shows that no further frame is moved before the run ends.
        if (frame == 3)
            os::InjectMessage(DXUTGetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
    };
    EXPECT_EQ(DXUTMainLoop(), S_OK);
    EXPECT_EQ(Rec().frameMoves, 3);
    EXPECT_EQ(DXUTGetExitCode(), 0);
    EXPECT_EQ(Rec().events.back(), "destroyed");
}

} // namespace
