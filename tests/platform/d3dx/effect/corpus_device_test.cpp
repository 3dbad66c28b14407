// Post-process effects in the style of other engines' effect files
// (tests/fixtures/effect/corpus): each compiles from its file and, drawn over a
// test image on the REF device, gives what the same arithmetic on the
// processor gives. Also: #include through an application's include handler.
#include "effect_draw.h"
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

using d3d9test::DeviceFixture;
using effect_test::ReadText;
using effect_test::SourceDir;
using Rgba = testsupport::Rgba;
using testsupport::ReadSurface;

// Pairs effect files with per-pixel formulas on the processor and compares what both produce. For
// an entry of Cases() the parameterized test compiles the effect with the entry's macros, runs its
// optional setup, draws it over TestImage() through RefFixture::Draw, and evaluates the formula at
// each pixel of that same input. The remaining test serves #include text from memory through
// MemoryIncludes and checks the handler's bookkeeping and the error text. kSize is shared by
// image, target, viewport and quad, so that one texel falls on one pixel.
constexpr int kSize = 32;

std::string CorpusPath(const std::string& file) {
    return SourceDir() + "/tests/fixtures/effect/corpus/" + file;
}

// Smooth ramps in each channel plus a checker, in whole 8-bit steps (so the
// texture holds exactly these values).
testsupport::Image TestImage() {
    testsupport::Image img(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Cells of 4 x 4 pixels alternate between 0 and 40: x = 4, y = 0 gives 40, so red is
            // (28 + 40) / 255. Only red can pass 255, and only in the last column: x = 31, y = 0
            // gives 217 + 40 = 257, which the modulo wraps to 1.
            int checker = ((x / 4 + y / 4) % 2) * 40;
            img.at(x, y) = {static_cast<float>((x * 7 + checker) % 256) / 255.0f,
                            static_cast<float>((y * 7 + 10) % 256) / 255.0f,
                            static_cast<float>((x * 3 + y * 4 + checker) % 256) / 255.0f,
                            static_cast<float>(200 + (x % 3) * 20) / 255.0f};
        }
    return img;
}

// The weights add up to 1, so a grey pixel keeps its value. The handler test at the end uses this
// too.
float Luma(const Rgba& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

float Smoothstep(float a, float b, float x) {
    // The clamp gives 0 below a and 1 above b; a and b must differ because their difference is the
    // divisor. Smoothstep(0.2, 0.7, 0.45) has t = 0.5 and returns 0.25 * 2 = 0.5.
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// One effect, the inputs it needs and the formula it must match. The name also becomes the
// GoogleTest parameter name, so it must be unique and hold only letters, digits and underscores.
struct CorpusCase {
    const char* name;
    const char* file;
    // Name and value pairs without a terminator; the test appends the null pair.
    std::vector<std::pair<const char*, const char*>> defines;
    // Null leaves the parameters at the defaults of the effect file; otherwise it runs after
    // creation and before the draw.
    std::function<void(ID3DXEffect*)> setup;
    // Takes the whole input rather than one colour because the box blur reads the neighbours of
    // (x, y).
    std::function<Rgba(const testsupport::Image& in, int x, int y)> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct, so it has to stay in the namespace of CorpusCase.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<CorpusCase> Cases() {
    return {
        {"greyscale",
         "greyscale.fx",
         {},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             Rgba c = in.at(x, y);
             float g = Luma(c);
             return Rgba{g, g, g, c[3]};
         }},
        {"sepia",
         "sepia.fx",
         {},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             Rgba c = in.at(x, y);
             float g = Luma(c);
             const float tone[3] = {1.07f, 0.74f, 0.43f};
             Rgba r{0, 0, 0, 1};
             // Each channel moves three quarters of the way to the tone. With red 0.4 and g = 0.5
             // the tone is 0.535 and the result 0.4 + 0.135 * 0.75 = 0.50125. Only red can reach
             // the limit of 1, its factor being above 1.
             for (int k = 0; k < 3; ++k)
                 r[k] = c[k] + (std::min(1.0f, g * tone[k]) - c[k]) * 0.75f;
             return r;
         }},
        {"boxblur",
         "boxblur.fx",
         {},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             Rgba sum{0, 0, 0, 0};
             for (int dy = -1; dy <= 1; ++dy)
                 for (int dx = -1; dx <= 1; ++dx) {
                     // Neighbours outside the image repeat the edge texel, as clamp addressing
                     // does: at (0, 0) the corner texel is counted four times out of nine.
                     const Rgba& c =
                         in.at(std::clamp(x + dx, 0, kSize - 1), std::clamp(y + dy, 0, kSize - 1));
                     for (int k = 0; k < 4; ++k)
                         sum[k] += c[k] / 9.0f;
                 }
             return sum;
         }},
        {"vignette",
         "vignette.fx",
         {},
         [](ID3DXEffect* e) { ASSERT_EQ(e->SetFloat("Inner", 0.2f), D3D_OK); },
         [](const testsupport::Image& in, int x, int y) {
             Rgba c = in.at(x, y);
             // Coordinates are taken at pixel centres and measured from the middle: x = 0 gives
             // 0.5 / 32 - 0.5 = -0.484375.
             float u = (x + 0.5f) / kSize - 0.5f, v = (y + 0.5f) / kSize - 0.5f;
             float d = std::sqrt(u * u + v * v);
             // The 0.2 here is the value setup gives to Inner; change both together. A corner
             // pixel has d of about 0.685, so even there the shade stays slightly above 0.
             float shade = d > 0.7f ? 0.0f : 1.0f - Smoothstep(0.2f, 0.7f, d);
             return Rgba{c[0] * shade, c[1] * shade, c[2] * shade, c[3]};
         }},
        {"threshold_defined",
         "threshold.fx",
         {{"THRESHOLD", "35"}},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             // 0.35 stands for the macro value 35 of this case. The result is 0 or 1, so a pixel
             // whose luma lies within rounding of the limit could differ by a full 1; check this
             // when changing TestImage.
             float s = Luma(in.at(x, y)) >= 0.35f ? 1.0f : 0.0f;
             return Rgba{s, s, s, 1};
         }},
        {"threshold_default",
         "threshold.fx",
         {},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             float s = Luma(in.at(x, y)) >= 0.5f ? 1.0f : 0.0f;
             return Rgba{s, s, s, 1};
         }},
        {"tinted",
         "tinted.fx",
         {},
         nullptr,
         [](const testsupport::Image& in, int x, int y) {
             float g = Luma(in.at(x, y));
             return Rgba{g * 0.2f, g * 0.6f, g, 1};
         }},
        {"modes_swapped",
         "modes.fx",
         {},
         [](ID3DXEffect* e) { ASSERT_EQ(e->SetInt("Mode", 1), D3D_OK); },
         [](const testsupport::Image& in, int x, int y) {
             Rgba c = in.at(x, y);
             return Rgba{c[2], c[1], c[0], c[3]};
         }},
        {"modes_negative",
         "modes.fx",
         {},
         [](ID3DXEffect* e) { ASSERT_EQ(e->SetInt("Mode", 2), D3D_OK); },
         [](const testsupport::Image& in, int x, int y) {
             Rgba c = in.at(x, y);
             return Rgba{1 - c[0], 1 - c[1], 1 - c[2], c[3]};
         }},
        {"modes_beyond_the_array",
         "modes.fx",
         {},
         [](ID3DXEffect* e) { ASSERT_EQ(e->SetInt("Mode", 7), D3D_OK); },
         [](const testsupport::Image& in, int x, int y) {
             // Mode 7 must give the same picture as Mode 2 above, not an error or an empty draw.
             Rgba c = in.at(x, y);
             return Rgba{1 - c[0], 1 - c[1], 1 - c[2], c[3]};
         }},
    };
}

// Runs the tests derived from it on the REF device and gives them a common draw and tolerance.
class RefFixture : public DeviceFixture {
  protected:
    D3DDEVTYPE DeviceType() const override { return D3DDEVTYPE_REF; }

    // Draws every pass of the effect's current technique over a kSize x kSize
    // float target with `source` on stage 0 (for samplers without a texture)
    // and as "SceneTexture"; returns what it holds.
    testsupport::Image Draw(ID3DXEffect* effect, IDirect3DTexture9* source) {
        // Asked for first because not every effect need declare this parameter, and setting a
        // missing name returns an error that would fail the expectation.
        if (effect->GetParameterByName(nullptr, "SceneTexture")) {
            EXPECT_EQ(effect->SetTexture("SceneTexture", source), D3D_OK);
        }
        device->SetTexture(0, source);
        IDirect3DTexture9* rt = nullptr;
        IDirect3DSurface9* target = nullptr;
        // A float format neither rounds to 8 bits nor clamps, so the comparison sees the shader's
        // own results.
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
                                        D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        // A function that returns a value cannot use the ASSERT macros, so a failed creation
        // leaves here with a default image.
        if (!rt)
            return {};
        rt->GetSurfaceLevel(0, &target);
        IDirect3DSurface9* old = nullptr;
        // GetRenderTarget adds a reference to the old target; it is released below, once the
        // target is back in place.
        device->GetRenderTarget(0, &old);
        device->SetRenderTarget(0, target);
        D3DVIEWPORT9 vp{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&vp);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        effect_test::DrawEffectQuad(device, effect, kSize, kSize);
        device->EndScene();
        testsupport::Image got = ReadSurface(device, target);
        // The old target and an empty stage 0 go back first, so that the device lets go of the
        // target and the source before the caller's releases.
        device->SetRenderTarget(0, old);
        device->SetTexture(0, nullptr);
        old->Release();
        target->Release();
        rt->Release();
        return got;
    }

    static testsupport::ImagePolicy Policy() {
        testsupport::ImagePolicy p;
        p.tolerance = 1.0f / 255.0f; // exact texel reads; float arithmetic on both sides
        return p;
    }
};

class EffectCorpus : public RefFixture, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(EffectCorpus, CompilesFromItsFileAndDrawsWhatTheProcessorComputes) {
    const CorpusCase& c = GetParam();
    std::vector<D3DXMACRO> defines;
    for (const auto& [name, value] : c.defines)
        defines.push_back({name, value});
    // The macro array ends at a null pair; with no macros the array consists of this entry alone.
    defines.push_back({nullptr, nullptr});
    std::wstring path = os::FromUtf8(CorpusPath(c.file));
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT hr = D3DXCreateEffectFromFile(device, path.c_str(), defines.data(), nullptr, D3DXFX_NOT_CLONEABLE,
                                          nullptr, &effect, &messages);
    // Copied out because the characters belong to the buffer released next.
    std::string text = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
    if (messages)
        messages->Release();
    ASSERT_EQ(hr, D3D_OK) << text;
    EXPECT_EQ(text, "") << "no warnings expected";
    // An ASSERT inside setup leaves only that lambda; the test itself goes on to draw.
    if (c.setup)
        c.setup(effect);
    testsupport::Image input = TestImage();
    IDirect3DTexture9* source = MakeTexture(input);
    ASSERT_NE(source, nullptr);
    testsupport::Image got = Draw(effect, source);
    testsupport::Image want(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            want.at(x, y) = c.expected(input, x, y);
    EXPECT_TRUE(testsupport::CompareImages(got, want, Policy(), std::string("corpus_") + c.name));
    source->Release();
    // A count of 0 shows that nothing else still holds the effect.
    EXPECT_EQ(effect->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, EffectCorpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& p) { return p.param.name; });

// An include handler serving files from memory, recording what it was asked.
class MemoryIncludes : public ID3DXInclude {
  public:
    // Keyed by the exact name written in the #include. Open hands out pointers into these strings,
    // so an entry must not change or go away while its file is open.
    std::map<std::string, std::string> files;
    // Holds each requested name in order, repeats and failed requests included.
    std::vector<std::string> opened;
    // Successful opens minus closes, 0 when they balance.
    int open = 0;

    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR pFileName, const void*, const void** ppData,
                 UINT* pBytes) override {
        auto it = files.find(pFileName);
        opened.push_back(pFileName);
        if (it == files.end())
            return E_FAIL;
        *ppData = it->second.data();
        *pBytes = static_cast<UINT>(it->second.size());
        // Counted only on success, since a failed open has no file to close.
        ++open;
        return S_OK;
    }
    // Frees nothing, because the text stays owned by the map.
    HRESULT Close(const void*) override {
        --open;
        return S_OK;
    }
};

class EffectIncludeHandler : public RefFixture {};

TEST_F(EffectIncludeHandler, AnEffectFromMemoryIncludesThroughTheHandlerOnly) {
    std::string source = ReadText(CorpusPath("tinted.fx"));
    ASSERT_FALSE(source.empty());
    // Without a handler an effect from memory has nowhere to include from.
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    // The errors are also printed to stderr; capturing them keeps expected failures out of the
    // test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                               nullptr, &effect, &messages),
              D3DXERR_INVALIDDATA);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(messages, nullptr);
    std::string text = static_cast<const char*>(messages->GetBufferPointer());
    messages->Release();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "(memory)(3,10): error: cannot include 'common.fxh': the effect has no folder to include from "
              "and no include handler");

    MemoryIncludes handler;
    handler.files["common.fxh"] = ReadText(CorpusPath("common.fxh"));
    // Cleared because the earlier buffer is already released and the check after the call would
    // otherwise look at the old pointer.
    messages = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr, &handler, 0,
                               nullptr, &effect, &messages),
              D3D_OK);
    if (messages)
        messages->Release();
    // The handler is asked twice for the same name, so it must be able to serve a file more than
    // once.
    EXPECT_EQ(handler.opened, (std::vector<std::string>{"common.fxh", "common.fxh"}));
    EXPECT_EQ(handler.open, 0) << "every opened file is closed";
    testsupport::Image input = TestImage();
    IDirect3DTexture9* texture = MakeTexture(input);
    testsupport::Image got = Draw(effect, texture);
    testsupport::Image want(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float g = Luma(input.at(x, y));
            want.at(x, y) = {g * 0.2f, g * 0.6f, g, 1};
        }
    EXPECT_TRUE(testsupport::CompareImages(got, want, Policy(), "corpus_handler_tinted"));
    texture->Release();
    EXPECT_EQ(effect->Release(), 0u);

    // A file the handler does not have is an error at the #include.
    handler.files.clear();
    // With the map emptied the same source fails again, now with the message for a handler that
    // refused rather than for a missing handler.
    messages = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr, &handler, 0,
                               nullptr, &effect, &messages),
              D3DXERR_INVALIDDATA);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(messages, nullptr);
    text = static_cast<const char*>(messages->GetBufferPointer());
    messages->Release();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "(memory)(3,10): error: cannot include 'common.fxh': the include handler could not open it");
}

} // namespace
