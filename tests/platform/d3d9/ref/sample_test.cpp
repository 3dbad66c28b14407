// The REF sampler's batch paths (whole batches at one level, groups of lanes
// sharing their levels, vectorized addressing) against its plain per-lane
// definition SampleAt, for every storage, filter, mip filter and address
// mode, on random coordinates inside and far outside the texture. Results
// must be equal bit for bit.
#include "platform/d3d9/formats.h"
#include "platform/d3d9/ref/pipeline.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace {

using namespace d3d9;
using namespace d3d9::ref;

struct Config {
    D3DFORMAT format;
    DWORD filter; // min and mag
    DWORD mipFilter;
    DWORD address;
};

Image RandomTexture(D3DFORMAT format, std::mt19937& rng) {
    ImageDesc desc;
    desc.width = 16;
    desc.height = 8; // not square, so u and v mix-ups show
    desc.levels = 5;
    desc.format = format;
    Image image;
    std::string error;
    EXPECT_TRUE(MakeImage(desc, &image, &error)) << error;
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    for (Level& level : image.levels)
        for (int y = 0; y < level.height; ++y)
            for (int x = 0; x < level.width; ++x)
                StoreTexel(image.traits, {value(rng), value(rng), value(rng), value(rng)},
                           level.Row(y) + static_cast<std::size_t>(x) * image.traits.texelBytes);
    return image;
}

bool Same(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

class BatchSampling : public testing::TestWithParam<Config> {};

TEST_P(BatchSampling, MatchesTheLaneDefinition) {
    const Config& c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.format * 131 + c.filter * 17 + c.mipFilter * 5 + c.address));
    const Image image = RandomTexture(c.format, rng);
    std::array<DWORD, D3D_MAX_SAMPLER_STATES> states{};
    states[D3DSAMP_ADDRESSU] = states[D3DSAMP_ADDRESSV] = c.address;
    states[D3DSAMP_MINFILTER] = states[D3DSAMP_MAGFILTER] = c.filter;
    states[D3DSAMP_MIPFILTER] = c.mipFilter;
    states[D3DSAMP_BORDERCOLOR] = 0x80FF4020;
    const SamplerView view = MakeSamplerView(&image, 5, states);
    std::uniform_real_distribution<float> near(-0.3f, 1.3f), far(-40.0f, 40.0f), scale(0.0f, 0.3f),
        lod(-1.0f, 6.0f);
    alignas(64) float u[kLanes], v[kLanes], level[kLanes], out[4][kLanes];
    float* const outs[4] = {out[0], out[1], out[2], out[3]};
    std::uniform_int_distribution<int> texel(-3, 18);
    for (int trial = 0; trial < 52; ++trial) {
        const auto mode = static_cast<LodMode>(trial % 3);
        // Quads: a base point and a random step per quad (so each quad has its own lambda), or
        // all lanes on one step (so that the batch shares one level).
        const bool sameStep = trial % 4 == 0;
        const float su = scale(rng), sv = scale(rng);
        for (int q = 0; q < kLanes / 4; ++q) {
            const float bu = trial % 5 == 1 ? far(rng) : near(rng),
                        bv = trial % 5 == 1 ? far(rng) : near(rng);
            const float du = sameStep ? su : scale(rng), dv = sameStep ? sv : scale(rng);
            for (int k = 0; k < 4; ++k) {
                u[4 * q + k] = bu + (k & 1) * du;
                v[4 * q + k] = bv + (k >> 1) * dv;
                level[4 * q + k] = lod(rng);
            }
        }
        if (trial >= 40) {
            // Screen-aligned reads, one texel apart: at texel centres, half-way between two
            // columns or two rows, and lanes that differ in which weights are zero.
            const int kind = trial % 4;
            for (int q = 0; q < kLanes / 4; ++q) {
                const int bx = texel(rng), by = texel(rng);
                for (int k = 0; k < 4; ++k) {
                    const bool odd = kind == 3 && (k + q) % 3 == 0;
                    const float ox = kind == 1 || odd ? 1.0f : 0.5f, oy = kind == 2 ? 1.0f : 0.5f;
                    u[4 * q + k] = (static_cast<float>(bx + (k & 1)) + ox) / 16.0f;
                    v[4 * q + k] = (static_cast<float>(by + (k >> 1)) + oy) / 8.0f;
                }
            }
        }
        Sample(view, kLanes, u, v, level, mode, true, outs);
        for (int i = 0; i < kLanes; ++i) {
            const int q = i - i % 4;
            float lambda;
            if (mode == LodMode::Explicit) {
                lambda = level[i];
            } else {
                const float w = 16.0f, h = 8.0f;
                const float dudx = (u[q + 1] - u[q]) * w, dvdx = (v[q + 1] - v[q]) * h;
                const float dudy = (u[q + 2] - u[q]) * w, dvdy = (v[q + 2] - v[q]) * h;
                lambda = 0.5f * std::log2(std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy));
                if (mode == LodMode::Bias)
                    lambda += level[i];
            }
            if (view.mip == Filter::None && view.mag == view.min)
                lambda = 0.0f;
            const Float4 want = SampleAt(view, u[i], v[i], lambda);
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_TRUE(Same(out[ch][i], want[static_cast<std::size_t>(ch)]))
                    << "trial " << trial << " lane " << i << " channel " << ch << ": batch " << out[ch][i]
                    << ", lane definition " << want[static_cast<std::size_t>(ch)] << " at (" << u[i] << ", "
                    << v[i] << ") lambda " << lambda;
        }
    }
}

std::vector<Config> AllConfigs() {
    std::vector<Config> configs;
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F,
                        D3DFMT_R16F, D3DFMT_R32F, D3DFMT_L8, D3DFMT_A8})
        for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
            for (DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR})
                for (DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                                      D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE})
                    configs.push_back({f, filter, mip, address});
    return configs;
}

INSTANTIATE_TEST_SUITE_P(All, BatchSampling, testing::ValuesIn(AllConfigs()),
                         [](const testing::TestParamInfo<Config>& p) {
                             const Config& c = p.param;
                             return std::string(d3d9::FormatName(c.format)).substr(7) + "_f" +
                                    std::to_string(c.filter) + "_m" + std::to_string(c.mipFilter) + "_a" +
                                    std::to_string(c.address);
                         });

} // namespace
