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
#include <string>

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

// Screen-aligned batches: 8 x 8 pixel blocks in the rasterizer's quad order,
// each lane reading its pixel's position plus one offset (in texels), the way
// full-screen passes read their input. Float textures read such lanes as whole
// rows of texels; every lane must still equal the lane definition, bilinear
// and point, at texel centres, half-way and at other fractions, inside,
// across and beyond each edge.
struct AlignedCase {
    D3DFORMAT format;
    int width, height;
    DWORD address;
    DWORD filter;   // min and mag
    float ox, oy;   // texel offset of every lane from its pixel's top-left corner
    int bx, by;     // the block's top-left pixel
    int brokenLane; // a lane moved out of the pattern by (shiftX, shiftY) texels, or -1
    float shiftX = 0.0f, shiftY = 0.0f;
};

// Every lane of the case's block against SampleAt; the first difference, or an empty string.
std::string AlignedDifference(const AlignedCase& c) {
    std::mt19937 rng(static_cast<unsigned>(c.width * 7 + c.bx * 3 + c.by));
    ImageDesc desc;
    desc.width = static_cast<UINT>(c.width);
    desc.height = static_cast<UINT>(c.height);
    desc.levels = 1;
    desc.format = c.format;
    Image image;
    std::string error;
    if (!MakeImage(desc, &image, &error))
        return error;
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    Level& level = image.levels[0];
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x)
            StoreTexel(image.traits, {value(rng), value(rng), value(rng), value(rng)},
                       level.Row(y) + static_cast<std::size_t>(x) * image.traits.texelBytes);
    std::array<DWORD, D3D_MAX_SAMPLER_STATES> states{};
    states[D3DSAMP_ADDRESSU] = states[D3DSAMP_ADDRESSV] = c.address;
    states[D3DSAMP_MINFILTER] = states[D3DSAMP_MAGFILTER] = c.filter;
    states[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    states[D3DSAMP_BORDERCOLOR] = 0x80FF4020;
    const SamplerView view = MakeSamplerView(&image, 1, states);
    alignas(64) float u[kLanes], v[kLanes], out[4][kLanes];
    float* const outs[4] = {out[0], out[1], out[2], out[3]};
    for (int i = 0; i < kLanes; ++i) {
        const int q = i / 4, k = i % 4;
        const int px = c.bx + 2 * (q % 4) + (k & 1), py = c.by + 2 * (q / 4) + (k >> 1);
        const bool moved = i == c.brokenLane;
        u[i] = (static_cast<float>(px) + c.ox + (moved ? c.shiftX : 0.0f)) / static_cast<float>(c.width);
        v[i] = (static_cast<float>(py) + c.oy + (moved ? c.shiftY : 0.0f)) / static_cast<float>(c.height);
    }
    Sample(view, kLanes, u, v, nullptr, LodMode::Implicit, true, outs);
    for (int i = 0; i < kLanes; ++i) {
        const Float4 want = SampleAt(view, u[i], v[i], 0.0f);
        for (int ch = 0; ch < 4; ++ch)
            if (!Same(out[ch][i], want[static_cast<std::size_t>(ch)]))
                return "lane " + std::to_string(i) + " channel " + std::to_string(ch) + ": batch " +
                       std::to_string(out[ch][i]) + ", lane definition " +
                       std::to_string(want[static_cast<std::size_t>(ch)]);
    }
    return {};
}

// Offsets: texel centres (no weights), half-way along x or y (as the filter's
// taps), both, and fractions other than a half.
constexpr float kOffsets[][2] = {{0.5f, 0.5f}, {2.0f, 0.5f},  {-1.0f, 0.5f},   {0.5f, -3.0f},
                                 {1.0f, 1.0f}, {0.75f, 0.5f}, {0.5f, 0.8125f}, {-5.625f, 2.375f}};

struct AlignedConfig {
    D3DFORMAT format;
    DWORD address;
    DWORD filter;
};

class AlignedSampling : public testing::TestWithParam<AlignedConfig> {};

// A 32 x 16 texture: blocks inside, against each edge and beyond it (clamped,
// wrapped, mirrored or border texels), at every offset.
TEST_P(AlignedSampling, MatchesTheLaneDefinition) {
    const int blocks[][2] = {{8, 8}, {0, 0}, {24, 0}, {0, 8}, {16, 8}, {-8, 8}, {32, 24}, {-4, -2}};
    for (const auto& o : kOffsets)
        for (const auto& b : blocks) {
            const AlignedCase c{
                GetParam().format, 32, 16, GetParam().address, GetParam().filter, o[0], o[1], b[0], b[1], -1};
            EXPECT_EQ(AlignedDifference(c), "")
                << "offset (" << o[0] << ", " << o[1] << "), block at (" << b[0] << ", " << b[1] << ")";
        }
}

std::vector<AlignedConfig> AlignedConfigs() {
    std::vector<AlignedConfig> configs;
    for (D3DFORMAT f : {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F})
        for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER})
            for (DWORD filter : {D3DTEXF_LINEAR, D3DTEXF_POINT})
                configs.push_back({f, address, filter});
    return configs;
}

INSTANTIATE_TEST_SUITE_P(Formats, AlignedSampling, testing::ValuesIn(AlignedConfigs()),
                         [](const testing::TestParamInfo<AlignedConfig>& p) {
                             return std::string(d3d9::FormatName(p.param.format)).substr(7) + "_a" +
                                    std::to_string(p.param.address) + "_f" + std::to_string(p.param.filter);
                         });

// Sizes that are not powers of two (coordinates then carry rounding) and
// lanes out of the pattern (another texel, or another fraction), which the
// rest of their group must not follow.
TEST(AlignedSamplingCases, OddSizesAndBrokenPatterns) {
    const float shifts[][2] = {{1.0f, 0.0f}, {0.0f, -1.0f}, {0.125f, 0.0f}, {0.0f, 0.25f}};
    for (DWORD filter : {D3DTEXF_LINEAR, D3DTEXF_POINT})
        for (const auto& o : kOffsets) {
            for (const AlignedCase& c :
                 {AlignedCase{D3DFMT_A16B16G16R16F, 24, 12, D3DTADDRESS_CLAMP, filter, o[0], o[1], 8, 2, -1},
                  AlignedCase{D3DFMT_A16B16G16R16F, 512, 512, D3DTADDRESS_CLAMP, filter, o[0], o[1], 248, 120,
                              -1}})
                EXPECT_EQ(AlignedDifference(c), "") << c.width << " x " << c.height << ", filter " << filter
                                                    << ", offset (" << o[0] << ", " << o[1] << ")";
            for (int lane : {0, 5, 11, 63})
                for (const auto& d : shifts)
                    EXPECT_EQ(AlignedDifference({D3DFMT_A32B32G32R32F, 32, 16, D3DTADDRESS_CLAMP, filter,
                                                 o[0], o[1], 8, 0, lane, d[0], d[1]}),
                              "")
                        << "lane " << lane << " moved by (" << d[0] << ", " << d[1] << "), filter " << filter
                        << ", offset (" << o[0] << ", " << o[1] << ")";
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
