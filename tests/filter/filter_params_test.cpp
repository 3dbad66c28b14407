// The filter parameters sent to the effect: the four spatial weights for a
// table of radii, the tap offsets, the luminance coefficient, the order of
// the sets, and nothing at all without an effect.
#include "filter/filter_params.h"

#include "app/globals.h"
#include "support/spy_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using testsupport::CallLog;
using testsupport::SpyEffect;

// Each test gets a fresh recording effect installed as the global g_pEffect, so the functions
// under test send their values into effect_.sets and their call names into log_.
class FilterParams : public testing::Test {
  protected:
    // Both radii are globals that the tests overwrite, so they are saved here and put back in
    // TearDown to keep tests independent of their order.
    void SetUp() override {
        saved_ = {g_fRadiusX, g_fRadiusLum};
        g_pEffect = &effect_;
    }
    void TearDown() override {
        // The global points at a member of this fixture and must be cleared before the fixture is
        // destroyed, or it would dangle.
        g_pEffect = nullptr;
        g_fRadiusX = saved_[0];
        g_fRadiusLum = saved_[1];
    }
    // Returns the first set with this name, or null if there is none. With several passes recorded
    // it would find the oldest, so the loops clear the sets before each row. The pointer refers
    // into effect_.sets and must not be used after a clear.
    const testsupport::RecordingEffect::Set* Sent(const char* name) const {
        for (const auto& s : effect_.sets)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    std::vector<std::string> NamesSent() const {
        std::vector<std::string> names;
        for (const auto& s : effect_.sets)
            names.push_back(s.name);
        return names;
    }

    // Declared before effect_, which keeps its address: members are built in this order and
    // destroyed in reverse.
    CallLog log_;
    SpyEffect effect_{&log_};
    std::array<float, 2> saved_{};
};

TEST_F(FilterParams, WeightsForTheSpatialRadius) {
    const struct {
        float radius;
        std::array<float, 4> weight;
    } cases[] = {
        // All four exponentials underflow: still sent.
        {0.01f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {1.0f, {0.64930493f, 0.0043749823f, 5.3991568e-7f, 1.2203873e-12f}},
        {2.0f, {1.5096792f, 0.43253034f, 0.045588363f, 0.0017676526f}},
        {5.0f, {1.9119949f, 1.5654091f, 1.0921488f, 0.64930493f}},
    };
    for (const auto& c : cases) {
        effect_.sets.clear();
        g_fRadiusX = c.radius;
        SetFilterParameters();
        const auto* weight = Sent("weight");
        ASSERT_NE(weight, nullptr) << "radius " << c.radius;
        const float got[4] = {weight->value.x, weight->value.y, weight->value.z, weight->value.w};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[i], c.weight[i]) << "radius " << c.radius << ", weight " << i;
    }
}

// The coefficient is -1 / (2 * r * r): a radius of 0.2 gives -1 / 0.08 = -12.5.
TEST_F(FilterParams, LuminanceCoefficient) {
    const struct {
        float radius;
        float coeff;
    } cases[] = {{0.2f, -12.5f}, {0.01f, -5000.0f}, {1.0f, -0.5f}};
    for (const auto& c : cases) {
        effect_.sets.clear();
        g_fRadiusLum = c.radius;
        SetFilterParameters();
        const std::vector<float> sent = effect_.FloatsSet("coeff_l");
        ASSERT_EQ(sent.size(), 1u) << "radius " << c.radius;
        EXPECT_FLOAT_EQ(sent[0], c.coeff) << "radius " << c.radius;
    }
}

TEST_F(FilterParams, OffsetsAreTheTapDistancesOver512WhateverTheRadii) {
    for (const auto radii : {std::array<float, 2>{2.0f, 0.2f}, std::array<float, 2>{0.01f, 1.0f},
                             std::array<float, 2>{5.0f, 0.01f}}) {
        effect_.sets.clear();
        g_fRadiusX = radii[0];
        g_fRadiusLum = radii[1];
        SetFilterParameters();
        for (const char* name : {"vBias", "hBias"}) {
            const auto* bias = Sent(name);
            ASSERT_NE(bias, nullptr) << name;
            // Exact comparison works because dividing by 512, a power of two, loses no bits here.
            EXPECT_EQ(bias->value.x, 1.5f / 512) << name;
            EXPECT_EQ(bias->value.y, 3.5f / 512) << name;
            EXPECT_EQ(bias->value.z, 5.5f / 512) << name;
            EXPECT_EQ(bias->value.w, 7.5f / 512) << name;
            EXPECT_EQ(bias->value.x, 0.0029296875f) << name;
            EXPECT_EQ(bias->value.w, 0.0146484375f) << name;
        }
    }
}

TEST_F(FilterParams, SentInOrderWeightVBiasHBiasCoeff) {
    SetFilterParameters();
    EXPECT_EQ(NamesSent(), (std::vector<std::string>{"weight", "vBias", "hBias", "coeff_l"}));
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"SetVector", "SetVector", "SetVector", "SetFloat"}));
}

TEST_F(FilterParams, FailedSetsAreIgnoredAndTheRestStillSent) {
    log_.Fail("SetVector");
    testing::internal::CaptureStderr();
    SetFilterParameters();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The spy records a set even when it reports failure, so this list shows what was attempted.
    EXPECT_EQ(NamesSent(), (std::vector<std::string>{"weight", "vBias", "hBias", "coeff_l"}));
}

TEST_F(FilterParams, GaussWeightsAloneSendOnlyTheWeights) {
    SetGaussWeights(2.0f);
    ASSERT_EQ(NamesSent(), (std::vector<std::string>{"weight"}));
    EXPECT_FLOAT_EQ(effect_.sets[0].value.x, 1.5096792f);
}

TEST_F(FilterParams, ALuminanceChangeResendsTheSameWeights) {
    g_fRadiusX = 2.0f;
    g_fRadiusLum = 0.2f;
    SetFilterParameters();
    g_fRadiusLum = 0.5f;
    SetFilterParameters();
    // Two passes of four sets: the second starts at index 4 and ends with its coefficient at index
    // 7, -1 / (2 * 0.25) = -2.
    ASSERT_EQ(effect_.sets.size(), 8u);
    EXPECT_EQ(effect_.sets[0].name, "weight");
    EXPECT_EQ(effect_.sets[4].name, "weight");
    // Compares bytes, so even a last-bit difference between the passes fails.
    EXPECT_EQ(std::memcmp(&effect_.sets[0].value, &effect_.sets[4].value, sizeof(D3DXVECTOR4)), 0);
    EXPECT_FLOAT_EQ(effect_.sets[7].value.x, -2.0f);
}

TEST_F(FilterParams, WithoutAnEffectNothingIsSentAndTheRadiiStay) {
    g_pEffect = nullptr;
    g_fRadiusX = 3.0f;
    g_fRadiusLum = 0.3f;
    testing::internal::CaptureStderr();
    SetFilterParameters();
    SetGaussWeights(3.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(g_fRadiusX, 3.0f);
    EXPECT_EQ(g_fRadiusLum, 0.3f);
}

} // namespace
