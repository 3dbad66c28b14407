// The program's panels as InitApp built them, once per process, with each
// test starting from the start values, the panels placed for a 512 x 512 back
// buffer, no focus, the settings dialog closed and a fresh camera. Messages go
// through the program's MsgProc in client coordinates.
#pragma once

#include "platform/dxut/camera.h"
#include "platform/dxut/gui/DXUTgui.h"
#include "platform/dxut/gui/settings_dlg.h"

#include "app/globals.h"
#include "ui/msgproc.h"
#include "ui/panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uitest {

// One control as InitApp left it.
struct ControlRow {
    const CDXUTDialog* panel;
    int id;
    UINT type;
    std::wstring text;
    int x, y, width, height;
    UINT hotkey;
    int min, max, value; // sliders; value is also the check box's state
};

// The controls right after InitApp, before any test touched them.
const std::vector<ControlRow>& ControlsAfterInitApp();
// g_fRadiusLum, g_fRadiusX and g_bPause right after InitApp.
struct StartValues {
    float radiusLum, radiusX;
    bool pause;
};
StartValues ValuesAfterInitApp();

void Place(UINT width, UINT height);

class ProgramUi : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The program's MsgProc; *flag receives its out flag.
    static LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam, bool* flag = nullptr);
    static bool Down(int x, int y); // returns the out flag
    static bool Move(int x, int y);
    static bool Up(int x, int y);
    static bool Key(WPARAM vk); // key-down; returns the out flag
    static bool KeyRelease(WPARAM vk);
    // The squared distance the camera's eye moves in half a second of frame moves.
    static float CameraTravel();

    static std::wstring Label(int id) { return g_SampleUI.GetStatic(id)->GetText(); }
};

} // namespace uitest
