// The frame timer (real time, pause, constant frame time) and the frame-rate
// counter, driven with made-up clock readings.
#include "platform/dxut/timing.h"

#include <gtest/gtest.h>

namespace {

TEST(DxutTiming, RealTimeFollowsTheClock) {
    dxut::FrameTimer t;
    t.Reset(100.0);
    t.Advance(100.5);
    EXPECT_DOUBLE_EQ(t.Time(), 0.5);
    EXPECT_FLOAT_EQ(t.Elapsed(), 0.5f);
    t.Advance(101.25);
    EXPECT_DOUBLE_EQ(t.Time(), 1.25);
    EXPECT_FLOAT_EQ(t.Elapsed(), 0.75f);
}

TEST(DxutTiming, PauseStopsTheClockAndResumeSkipsThePausedSpan) {
    dxut::FrameTimer t;
    t.Reset(0.0);
    t.Advance(1.0);
    t.Stop(1.5);
    EXPECT_TRUE(t.IsStopped());
    t.Advance(3.0);
    EXPECT_DOUBLE_EQ(t.Time(), 1.0);
    EXPECT_FLOAT_EQ(t.Elapsed(), 0.0f);
    t.Resume(4.5); // 3 seconds stopped
    t.Advance(5.0);
    EXPECT_DOUBLE_EQ(t.Time(), 2.0);
    EXPECT_FLOAT_EQ(t.Elapsed(), 1.0f);
}

TEST(DxutTiming, ConstantFrameTimeAdvancesByTheStepWhateverTheClock) {
    dxut::FrameTimer t;
    t.SetConstantStep(0.5f);
    t.Reset(10.0);
    const double clock[] = {10.0, 10.0, 99.0, 1000.0};
    double expected = 0.0;
    for (double now : clock) {
        t.Advance(now);
        expected += 0.5;
        EXPECT_DOUBLE_EQ(t.Time(), expected);
        EXPECT_FLOAT_EQ(t.Elapsed(), 0.5f);
    }
    t.Stop(0.0);
    t.Advance(0.0);
    EXPECT_DOUBLE_EQ(t.Time(), expected);
    EXPECT_FLOAT_EQ(t.Elapsed(), 0.0f);
}

TEST(DxutTiming, FrameRateIsRecomputedAfterMoreThanThreeTenthsAndHeldInBetween) {
    dxut::FrameRateCounter c;
    c.Reset(0.0);
    EXPECT_FLOAT_EQ(c.Fps(), 0.0f);
    for (int i = 1; i <= 10; ++i)
        EXPECT_FALSE(c.OnFramePresented(0.025 * i));
    // Exactly 0.3 s is not yet more than 0.3 s.
    EXPECT_FALSE(c.OnFramePresented(0.3));
    EXPECT_FLOAT_EQ(c.Fps(), 0.0f);
    EXPECT_TRUE(c.OnFramePresented(0.4)); // 12 frames in 0.4 s
    EXPECT_FLOAT_EQ(c.Fps(), 30.0f);
    // Held until the next interval has passed.
    EXPECT_FALSE(c.OnFramePresented(0.5));
    EXPECT_FLOAT_EQ(c.Fps(), 30.0f);
    EXPECT_TRUE(c.OnFramePresented(0.8)); // 2 frames in 0.4 s
    EXPECT_FLOAT_EQ(c.Fps(), 5.0f);
}

} // namespace
