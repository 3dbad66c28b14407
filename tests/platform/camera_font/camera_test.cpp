// CFirstPersonCamera: the view it builds, key motion with its speed ramp,
// mouse turning with the chosen buttons, the pitch limit and Home.
#include "platform/dxut/camera.h"

#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// 50 degrees in radians: 50 x pi / 180 = 0.8727.
constexpr float kFov = 0.87266463f;

// Reports each differing element by its D3DX name, _11 to _44, with the row first. A tolerance of
// 0 asks for exact equality.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element _" << r + 1 << c + 1;
}

// The expected view, computed independently of the camera. The up vector is fixed at +y, so the
// eye and target must not lie on one vertical line.
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    return m;
}

// A camera set up as the program does at each device reset.
struct CameraTest : ::testing::Test {
    CFirstPersonCamera camera;
    const D3DXVECTOR3 eye{0.0f, 0.0f, 4.0f};
    const D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};

    void SetUp() override {
        camera.SetViewParams(&eye, &at);
        camera.SetProjParams(kFov, 1.0f, 0.5f, 10.0f);
        // The four flags are left, middle, right and turning without a button, as the tests below
        // use them. Only left dragging is on at the start of each test.
        camera.SetRotateButtons(true, false, false, false);
    }
    void Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        camera.HandleMessages(nullptr, msg, wParam, lParam);
    }
    void Run(float seconds) {
        // Rounded, not truncated: 0.5 s is meant to be 30 frames, and a quotient just under 30
        // would otherwise lose one.
        const int frames = static_cast<int>(std::lround(seconds / kFrame));
        for (int i = 0; i < frames; ++i)
            camera.FrameMove(kFrame);
    }
    // A drag from (x0, y0) by (dx, dy) with the given button, then enough frames
    // for the smoothed motion to be applied completely.
    void Drag(UINT down, UINT up, WPARAM held, int dx, int dy) {
        // The second move goes to the absolute end point, so the halving loses nothing: dx = 37
        // moves 18 and then 19. MAKELPARAM keeps 16 bits for each coordinate, so 200 + dx and 200
        // + dy must fit a signed short; the largest drag here, 30000, reaches 30200.
        const int x0 = 200, y0 = 200;
        Send(down, held, MAKELPARAM(x0, y0));
        Send(WM_MOUSEMOVE, held, MAKELPARAM(x0 + dx / 2, y0 + dy / 2));
        Send(WM_MOUSEMOVE, held, MAKELPARAM(x0 + dx, y0 + dy));
        Send(up, 0, MAKELPARAM(x0 + dx, y0 + dy));
        // With no time passing, a key held during the drag covers no distance, while the smoothed
        // mouse motion still gets 30 frames to be used up.
        for (int i = 0; i < 30; ++i)
            camera.FrameMove(0.0f);
    }
    D3DXVECTOR3 Ahead() const { return *camera.GetLookAtPt() - *camera.GetEyePt(); }
};

TEST_F(CameraTest, ViewAfterSetViewParamsIsTheLookAtMatrix) {
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
    // A frame without time rebuilds the view and must come to the same matrix that SetViewParams
    // left.
    camera.FrameMove(0.0f);
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
    camera.FrameMove(kFrame); // no input: nothing moves
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
}

TEST_F(CameraTest, ViewFollowsAnyInitialDirection) {
    // The directions are (3,-3,4), (0,2.5,2) and (0.3,-0.2,-1): down and to the side, up with no
    // sideways part, and backwards from the origin.
    const D3DXVECTOR3 eyes[] = {{1, 2, 3}, {-5, 0.5f, 0}, {0, 0, 0}};
    const D3DXVECTOR3 targets[] = {{4, -1, 7}, {-5, 3, 2}, {0.3f, -0.2f, -1}};
    for (int i = 0; i < 3; ++i) {
        camera.SetViewParams(&eyes[i], &targets[i]);
        camera.FrameMove(0.0f);
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eyes[i], targets[i]), 2e-6f);
    }
}

TEST_F(CameraTest, ProjectionIsThePerspectiveFovMatrix) {
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, kFov, 1.0f, 0.5f, 10.0f);
    // Zero tolerance: the camera's projection must equal the D3DX result bit for bit in value, not
    // just nearly.
    ExpectMatrixNear(*camera.GetProjMatrix(), expected, 0.0f);
}

TEST_F(CameraTest, WorldMatrixIsTheInverseOfTheView) {
    // D stays down through the drag and the run, so both the position and the rotation have left
    // their starting values when the matrices are compared.
    Send(WM_KEYDOWN, 'D');
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 37, -21);
    Run(0.5f);
    D3DXMATRIX product;
    // The product is the identity only if the world matrix undoes the view, in its rotation and
    // its translation alike.
    D3DXMatrixMultiply(&product, camera.GetWorldMatrix(), camera.GetViewMatrix());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(product, identity, 1e-5f);
    // Its rows are the camera's axes and eye.
    const D3DXMATRIX& w = *camera.GetWorldMatrix();
    const D3DXVECTOR3* axes[] = {camera.GetWorldRight(), camera.GetWorldUp(), camera.GetWorldAhead(),
                                 camera.GetEyePt()};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(w.m[r][0], axes[r]->x, 1e-5f) << "row " << r;
        EXPECT_NEAR(w.m[r][1], axes[r]->y, 1e-5f) << "row " << r;
        EXPECT_NEAR(w.m[r][2], axes[r]->z, 1e-5f) << "row " << r;
    }
}

TEST_F(CameraTest, HoldingWMovesForwardAtAboutTheMoveScaler) {
    Send(WM_KEYDOWN, 'W');
    Run(1.0f);
    const D3DXVECTOR3 moved = *camera.GetEyePt() - eye;
    // Full speed is 5 units per second, reached after a short ramp.
    EXPECT_LT(moved.z, -4.0f);
    // The camera looks along -z, so forward motion is negative. One second at 5 units per second
    // can give no more than 5, and the ramp may cost less than 1.
    EXPECT_GT(moved.z, -5.0f);
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-4f);
    // The eye moves towards -z but the velocity reads +5 in z, so the velocity is held along the
    // camera's own axes, with forward positive.
    EXPECT_NEAR(camera.GetVelocity()->z, 5.0f, 1e-4f);
    // The view follows the eye.
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(*camera.GetEyePt(), *camera.GetEyePt() + Ahead()),
                     1e-5f);
}

TEST_F(CameraTest, ReleasedKeysBringTheCameraToRest) {
    Send(WM_KEYDOWN, 'W');
    Run(1.0f);
    Send(WM_KEYUP, 'W');
    const float zAtRelease = camera.GetEyePt()->z;
    Run(0.5f);
    const D3DXVECTOR3 rest = *camera.GetEyePt();
    EXPECT_LT(rest.z, zAtRelease);                // slides on a little
    // The allowance is 5 x 0.25 = 1.25 units, a quarter second's travel at full speed.
    EXPECT_GT(rest.z, zAtRelease - 5.0f * 0.25f); // but not for long
    Run(1.0f);
    // Exact equality: the slowdown must end in a true stop, not in ever smaller steps.
    EXPECT_EQ(*camera.GetEyePt(), rest);
    EXPECT_EQ(D3DXVec3Length(camera.GetVelocity()), 0.0f);
}

TEST_F(CameraTest, WithoutDragTheCameraStopsAtOnce) {
    camera.SetDrag(false);
    Send(WM_KEYDOWN, VK_UP);
    Run(0.5f);
    Send(WM_KEYUP, VK_UP);
    const D3DXVECTOR3 atRelease = *camera.GetEyePt();
    Run(0.5f);
    const D3DXVECTOR3 after = *camera.GetEyePt();
    // One frame at full speed covers 5 / 60, about 0.083 units.
    EXPECT_NEAR(after.z, atRelease.z, 5.0f * kFrame); // at most the releasing frame
    Run(0.5f);
    EXPECT_EQ(*camera.GetEyePt(), after);
}

struct KeyCase {
    WPARAM vk;
    const char* name;
    D3DXVECTOR3 direction; // world direction for a camera at (0,0,4) looking at the origin
};

TEST_F(CameraTest, EveryMovementKeyMovesAlongItsDirection) {
    // Left is +x here: in a left-handed system a camera looking along -z has its right side
    // towards -x.
    const D3DXVECTOR3 fwd(0, 0, -1), back(0, 0, 1), left(1, 0, 0), right(-1, 0, 0), up(0, 1, 0),
        down(0, -1, 0);
    const KeyCase cases[] = {
        {'W', "W", fwd},   {VK_UP, "Up", fwd},          {VK_NUMPAD8, "Numpad8", fwd},
        {'S', "S", back},  {VK_DOWN, "Down", back},     {VK_NUMPAD2, "Numpad2", back},
        {'A', "A", left},  {VK_LEFT, "Left", left},     {VK_NUMPAD4, "Numpad4", left},
        {'D', "D", right}, {VK_RIGHT, "Right", right},  {VK_NUMPAD6, "Numpad6", right},
        {'E', "E", up},    {VK_PRIOR, "PageUp", up},    {VK_NUMPAD9, "Numpad9", up},
        {'Q', "Q", down},  {VK_NEXT, "PageDown", down}, {VK_NUMPAD3, "Numpad3", down},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the eye back for each key. The half second run after the previous key's release has
        // already brought the camera to rest, so no old motion leaks into this row.
        camera.SetViewParams(&eye, &at);
        Send(WM_KEYDOWN, c.vk);
        Run(0.5f);
        Send(WM_KEYUP, c.vk);
        Run(0.5f);
        D3DXVECTOR3 moved = *camera.GetEyePt() - eye;
        const float distance = D3DXVec3Length(&moved);
        // Ensures that there is real motion before it is normalized; the direction of a tiny
        // offset would mean nothing.
        EXPECT_GT(distance, 1.0f);
        D3DXVec3Normalize(&moved, &moved);
        EXPECT_NEAR(moved.x, c.direction.x, 1e-4f);
        EXPECT_NEAR(moved.y, c.direction.y, 1e-4f);
        EXPECT_NEAR(moved.z, c.direction.z, 1e-4f);
    }
}

TEST_F(CameraTest, OtherKeysAndSystemKeysDoNotMove) {
    // The keys are never released, so all of them are held at once while the frames run. Numpad 5
    // lies between keys that do move.
    const WPARAM keys[] = {'X', VK_SPACE, VK_PAUSE, VK_F2, VK_NUMPAD5, VK_END};
    for (WPARAM vk : keys)
        Send(WM_KEYDOWN, vk);
    // Windows sends this message for a key pressed with Alt; the W in it must not count as the
    // movement key.
    Send(WM_SYSKEYDOWN, 'W');
    Run(0.5f);
    EXPECT_EQ(*camera.GetEyePt(), eye);
}

TEST_F(CameraTest, ForwardFollowsTheTurnedView) {
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 80, 30);
    // Taken before the key goes down, so the motion is compared with the view direction the drag
    // left behind.
    D3DXVECTOR3 ahead = Ahead();
    D3DXVec3Normalize(&ahead, &ahead);
    const D3DXVECTOR3 start = *camera.GetEyePt();
    Send(WM_KEYDOWN, 'W');
    Run(0.5f);
    D3DXVECTOR3 moved = *camera.GetEyePt() - start;
    D3DXVec3Normalize(&moved, &moved);
    // The dot product of two unit vectors is 1 only when they point the same way, which covers yaw
    // and pitch in one check.
    EXPECT_NEAR(D3DXVec3Dot(&moved, &ahead), 1.0f, 1e-5f);
}

TEST_F(CameraTest, LeftDragTurnsWithTheDragDirection) {
    struct Case {
        int dx, dy;
        float yaw, pitch;
    };
    // 0.01 radians per pixel; the camera starts at yaw pi (looking along -z).
    const Case cases[] = {
        {50, 0, 0.5f, 0.0f}, {-50, 0, -0.5f, 0.0f}, {0, 40, 0.0f, 0.4f}, {0, -40, 0.0f, -0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        camera.SetViewParams(&eye, &at);
        const float yaw0 = camera.GetYaw();
        Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, c.dx, c.dy);
        // The yaw starts at pi, so a turn may cross the point where angles wrap. If pi + 0.5 were
        // reported as -pi + 0.5, the plain difference would be 0.5 - 2 pi; the remainder brings it
        // back to 0.5.
        EXPECT_NEAR(std::remainder(camera.GetYaw() - yaw0, 6.2831853f), c.yaw, 1e-5f);
        EXPECT_NEAR(camera.GetPitch(), c.pitch, 1e-5f);
        const D3DXVECTOR3 ahead = Ahead();
        // Looking along -z, a drag to the right turns towards -x; a drag down looks down.
        if (c.dx != 0) {
            // Comparing two truth values checks both drag directions with one line: each must be
            // true for a positive drag and false for a negative one.
            EXPECT_EQ(ahead.x<0.0f, c.dx> 0);
        }
        if (c.dy != 0) {
            EXPECT_EQ(ahead.y<0.0f, c.dy> 0);
        }
    }
}

TEST_F(CameraTest, RotationScalerScalesTheTurn) {
    camera.SetScalers(0.002f, 5.0f);
    const float yaw0 = camera.GetYaw();
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 100, 0);
    // 100 pixels x 0.002 radians = 0.2.
    EXPECT_NEAR(std::remainder(camera.GetYaw() - yaw0, 6.2831853f), 0.2f, 1e-5f);
}

TEST_F(CameraTest, PitchStopsAtAQuarterTurn) {
    // At 0.01 radians per pixel this asks for 300 radians, so the pitch must be held at the limit
    // and not wrapped round.
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0, 30000);
    EXPECT_FLOAT_EQ(camera.GetPitch(), 1.5707964f);
    D3DXVECTOR3 ahead = Ahead();
    EXPECT_LT(ahead.y, -0.999f * D3DXVec3Length(&ahead));
    // Looking straight down, the view direction is parallel to world up, where a right axis made
    // from their cross product has no length. The row must still hold finite numbers.
    for (float v : camera.GetViewMatrix()->m[0])
        EXPECT_TRUE(std::isfinite(v));
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0, -30000);
    EXPECT_FLOAT_EQ(camera.GetPitch(), -1.5707964f);
    ahead = Ahead();
    EXPECT_GT(ahead.y, 0.999f * D3DXVec3Length(&ahead));
}

TEST_F(CameraTest, MouseMovesWithoutTheButtonDoNotTurn) {
    // Two moves are sent because the first may only set the point that the second is measured
    // from.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    Run(0.2f);
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
}

TEST_F(CameraTest, MiddleAndRightButtonsDoNotTurnWhenOnlyLeftIsOn) {
    Drag(WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 120, 60);
    Drag(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, -90, 45);
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
    // With the right button switched on it does.
    camera.SetRotateButtons(false, false, true);
    Drag(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 50, 0);
    EXPECT_LT(Ahead().x, -0.1f);
}

TEST_F(CameraTest, RotateWithoutButtonTurnsOnEveryMove) {
    camera.SetRotateButtons(false, false, false, true);
    // The first move gives the reference point; the second is 30 pixels to the right at the same
    // height, so the pitch must stay at 0.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(130, 100));
    for (int i = 0; i < 30; ++i)
        camera.FrameMove(0.0f);
    EXPECT_NEAR(camera.GetPitch(), 0.0f, 1e-6f);
    EXPECT_LT(Ahead().x, -0.1f);
}

TEST_F(CameraTest, LostCaptureOrDeactivationEndsTheDrag) {
    // An arbitrary non-null handle standing for another window that takes the capture.
    HWND other = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    Send(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(other));
    // The button is still reported as held, yet the drag has ended, so this move must not revive
    // it. If it did, 100 pixels would turn the camera by a full radian.
    Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    // FALSE in wParam means that the application is being deactivated.
    Send(WM_ACTIVATEAPP, FALSE);
    Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
    // A move that reports the button as up ends a drag whose button-up was missed.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(110, 100));
    Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
    Run(0.2f);
    // One comparison serves all three ways of ending a drag: a turn left by any of them would show
    // here.
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
}

TEST_F(CameraTest, DeactivationReleasesHeldKeys) {
    Send(WM_KEYDOWN, 'W');
    // The key-up would go to another application, so a W still counted as held would carry the
    // camera on with nobody pressing it.
    Send(WM_ACTIVATEAPP, FALSE);
    Run(0.5f);
    EXPECT_EQ(*camera.GetEyePt(), eye);
}

TEST_F(CameraTest, HomeReturnsToTheLastViewSet) {
    Send(WM_KEYDOWN, 'A');
    Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 70, -20);
    Run(0.5f);
    Send(WM_KEYUP, 'A');
    // Without this, a camera that had never moved would pass the checks for Home.
    ASSERT_NE(*camera.GetEyePt(), eye);
    Send(WM_KEYDOWN, VK_HOME);
    // A single frame must be enough for the return, and no motion may be added to it, as the
    // position is compared exactly.
    camera.FrameMove(kFrame);
    Send(WM_KEYUP, VK_HOME);
    EXPECT_EQ(*camera.GetEyePt(), eye);
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye, at), 1e-6f);
    Run(0.5f); // no motion left over
    EXPECT_EQ(*camera.GetEyePt(), eye);

    // A later SetViewParams becomes the view Home returns to.
    const D3DXVECTOR3 eye2(1, 1, 1), at2(2, 1, 1);
    camera.SetViewParams(&eye2, &at2);
    Send(WM_KEYDOWN, 'S');
    Run(0.3f);
    Send(WM_KEYUP, 'S');
    Send(WM_KEYDOWN, VK_HOME);
    camera.FrameMove(kFrame);
    EXPECT_EQ(*camera.GetEyePt(), eye2);
    ExpectMatrixNear(*camera.GetViewMatrix(), LookAt(eye2, at2), 1e-6f);
}

TEST_F(CameraTest, PositionMovementCanBeSwitchedOff) {
    camera.SetEnablePositionMovement(false);
    Send(WM_KEYDOWN, 'W');
    Run(0.5f);
    EXPECT_EQ(*camera.GetEyePt(), eye);
}

TEST_F(CameraTest, BadElapsedTimesMoveNothing) {
    Send(WM_KEYDOWN, 'W');
    camera.FrameMove(-1.0f);
    // A NaN or infinite time that reached the position would fail the comparison below too, since
    // neither equals the starting value.
    camera.FrameMove(std::nanf(""));
    camera.FrameMove(INFINITY);
    EXPECT_EQ(*camera.GetEyePt(), eye);
}

} // namespace
