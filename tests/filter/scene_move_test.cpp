// The per-frame scene update: the angle grows by 2 radians per second and is
// wrapped by one subtraction of 2 pi only above it; the "PAUSE" box and the
// framework's time pause stop it while the camera still moves and both world
// matrices are rebuilt; the two world matrices map the axes as intended.
#include "filter/scene.h"

#include "app/globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;

class SceneMove : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = g_fAngle;
        g_bPause = false;
        g_Camera = CFirstPersonCamera();
        const D3DXVECTOR3 eye(0.0f, 0.0f, 4.0f), at(0.0f, 0.0f, 0.0f);
        g_Camera.SetViewParams(&eye, &at);
    }
    void TearDown() override {
        g_fAngle = saved_;
        g_bPause = false;
        g_Camera.HandleMessages(nullptr, WM_KEYUP, 'W', static_cast<LPARAM>(0xC0000001u));
        g_Camera = CFirstPersonCamera();
    }
    static void Move(float elapsed) { OnFrameMove(nullptr, 0.0, elapsed, nullptr); }
    static void Scramble() {
        std::memset(&g_matObjWorld, 0x7F, sizeof g_matObjWorld);
        std::memset(&g_matMapWorld, 0x7F, sizeof g_matMapWorld);
    }
    // Where the matrix sends point p (row vector, w = 1).
    static D3DXVECTOR3 Map(const D3DXMATRIX& m, float x, float y, float z) {
        const D3DXVECTOR3 p(x, y, z);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &p, &m);
        return out;
    }
    static void ExpectNear(const D3DXVECTOR3& got, float x, float y, float z, const char* what) {
        EXPECT_NEAR(got.x, x, 1e-5f) << what;
        EXPECT_NEAR(got.y, y, 1e-5f) << what;
        EXPECT_NEAR(got.z, z, 1e-5f) << what;
    }
    // The object's world matrix for angle a: turn about y, then 0.5 along -z.
    static void ExpectObjectMatrixFor(float a) {
        ExpectNear(Map(g_matObjWorld, 0, 0, 0), 0, 0, -0.5f, "origin");
        ExpectNear(Map(g_matObjWorld, 1, 0, 0), std::cos(a), 0, -std::sin(a) - 0.5f, "+x");
        ExpectNear(Map(g_matObjWorld, 0, 1, 0), 0, 1, -0.5f, "+y");
        ExpectNear(Map(g_matObjWorld, 0, 0, 1), std::sin(a), 0, std::cos(a) - 0.5f, "+z");
    }
    static void ExpectRoomMatrix() {
        ExpectNear(Map(g_matMapWorld, 0, 0, 0), 0, 0, 0, "room origin");
        ExpectNear(Map(g_matMapWorld, 1, 0, 0), 0, 0, 3.5f, "room +x goes to +z");
        ExpectNear(Map(g_matMapWorld, 0, 1, 0), 0, 3.5f, 0, "room +y");
        ExpectNear(Map(g_matMapWorld, 0, 0, 1), -3.5f, 0, 0, "room +z");
    }

    float saved_ = 0;
};

TEST_F(SceneMove, StartsAtFourFifthsPi) {
    EXPECT_EQ(saved_, 2.5132742f);
}

TEST_F(SceneMove, AngleGrowsTwoRadiansPerSecondAndWrapsOnlyAboveTwoPi) {
    const struct {
        float start, elapsed, after;
    } cases[] = {
        {2.5132742f, 0.5f, 2.5132742f + 1.0f},
        {0.0f, 1.0f / 60.0f, 2.0f * (1.0f / 60.0f)},     // 1/30 radian per frame at 60 frames per second
        {kTwoPi - 1.0f, 0.5f, kTwoPi},                   // reaches 2 pi exactly: kept
        {6.0f, 0.5f, 7.0f - kTwoPi},                     // above: one subtraction
        {6.0f, 4.0f, 14.0f - kTwoPi},                    // still above 2 pi after it: not subtracted twice
        {14.0f - kTwoPi, 0.0f, 14.0f - kTwoPi - kTwoPi}, // ... the next frame subtracts again
        {1.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        g_fAngle = c.start;
        Move(c.elapsed);
        EXPECT_EQ(g_fAngle, c.after) << "from " << c.start << " after " << c.elapsed << " s";
    }
    EXPECT_EQ(kTwoPi - 1.0f + 1.0f, kTwoPi); // the "exactly 2 pi" case is exact
}

TEST_F(SceneMove, AFullTurnTakesPiSeconds) {
    g_fAngle = 0.0f;
    for (int i = 0; i < 94; ++i) // 94 frames of 1/30 s: just under pi seconds
        Move(1.0f / 30.0f);
    EXPECT_NEAR(g_fAngle, 94.0f / 15.0f, 1e-4f);
    Move(1.0f / 30.0f); // now past 2 pi: wrapped
    EXPECT_NEAR(g_fAngle, 95.0f / 15.0f - kTwoPi, 1e-4f);
}

TEST_F(SceneMove, PausedByTheBoxAndByTheFrameworkWhileCameraAndMatricesGoOn) {
    for (const bool boxTicked : {true, false}) {
        g_fAngle = 1.25f;
        g_bPause = boxTicked;
        if (!boxTicked)
            DXUTPause(true, false);
        ASSERT_TRUE(g_bPause || DXUTIsTimePaused());
        Scramble();
        g_Camera.HandleMessages(nullptr, WM_KEYDOWN, 'W', 1);
        const D3DXVECTOR3 before = *g_Camera.GetEyePt();
        Move(0.5f);
        const D3DXVECTOR3 after = *g_Camera.GetEyePt();
        g_Camera.HandleMessages(nullptr, WM_KEYUP, 'W', static_cast<LPARAM>(0xC0000001u));
        if (!boxTicked)
            DXUTPause(false, false);
        EXPECT_EQ(g_fAngle, 1.25f) << (boxTicked ? "PAUSE ticked" : "time paused");
        EXPECT_LT(after.z, before.z - 0.01f) << "the camera did not get the elapsed time";
        ExpectObjectMatrixFor(1.25f);
        ExpectRoomMatrix();
    }
    EXPECT_FALSE(DXUTIsTimePaused());
    g_bPause = false;
    Move(0.5f);
    EXPECT_EQ(g_fAngle, 2.25f);
}

TEST_F(SceneMove, AngleZeroIsAPureTranslation) {
    g_fAngle = 0.0f;
    Scramble();
    Move(0.0f);
    const D3DXMATRIX& m = g_matObjWorld;
    const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.5f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i / 4][i % 4], want[i], 1e-7f) << "element " << i;
}

TEST_F(SceneMove, WorldMatricesForSomeAnglesAndTheFixedRoom) {
    for (const float a : {0.5f, 2.5132742f, 4.0f}) {
        g_fAngle = a;
        Scramble();
        Move(0.0f);
        ExpectObjectMatrixFor(a);
        ExpectRoomMatrix();
    }
}

} // namespace
