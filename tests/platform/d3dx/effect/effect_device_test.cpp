// The effect runtime on each device type (HAL and REF): creation from a file
// and from memory, handles and names, failed calls that change nothing,
// textures held with a counted reference, pass counts, values that hold for
// every pass, Begin/End putting back every state they touch, and compiled
// shaders run by the device matching the bytecode's reference evaluator
// (main.fx's filter included).
#include "effect_draw.h"
#include "effect_test_util.h"
#include "platform/d3d9/device_fixture.h"
#include "platform/d3dx/effect/effect_runtime.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using d3d9test::DeviceFixture;
using d3d9test::OnEachDeviceType;
using d3d9test::Rgba;
using effect_test::ReadText;
using effect_test::SourceDir;
using testsupport::CompareImages;
using testsupport::CountOf;
using testsupport::DeviceTypeName;
using testsupport::ImagePolicy;
using testsupport::ReadSurface;

// Two passes that touch render, sampler and texture-stage states, textures, shaders and constants.
const char* kTwoPass = R"(
float4 colour = {0.25, 0.5, 0.75, 1};
float gain = 2;
float4x4 mat;
texture Tex;
sampler Samp = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
float4 PS1(float2 t : TEXCOORD0) : COLOR0 { return colour * gain + tex2D(Samp, t) * 0.5; }
float4 PS2(float2 t : TEXCOORD0) : COLOR0 { return colour.wzyx + mat._11; }
technique Two
{
    pass A { PixelShader = compile ps_2_0 PS1(); ZEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; }
    pass B { PixelShader = compile ps_2_0 PS2(); FillMode = Wireframe; ColorOp[1] = Modulate; MagFilter[2] = Linear; Texture[3] = <Tex>; }
}
technique Three { pass { PixelShader = compile ps_2_0 PS1(); } pass { } pass { PixelShader = compile ps_2_0 PS2(); } }
)";

// Gives the tests effects, textures and render targets on the device of the current parameter;
// each test runs once per device type. Objects returned by the helpers belong to the test, which
// releases them. Most tests finish by expecting the effect's count to reach 0, so a reference left
// behind shows up as a failure.
class EffectDeviceTest : public OnEachDeviceType<DeviceFixture> {
  protected:
    // Compiles from memory with no macros and no include handler, so the source has to stand
    // alone. A failure is recorded here without stopping the test, hence the null check the
    // callers make on the result.
    ID3DXEffect* Create(const std::string& source, std::string* messages = nullptr) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr,
                                      nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors);
        if (errors) {
            // The text is copied before the buffer that owns it is released; without an
            // out-pointer it is dropped.
            if (messages)
                *messages = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        EXPECT_EQ(hr, D3D_OK) << (messages ? *messages : std::string());
        return effect;
    }

    // One colour everywhere makes the size and the texture coordinate irrelevant, which suits
    // tests that care only about which texture is bound.
    IDirect3DTexture9* SolidTexture(Rgba colour, int size = 4) {
        return MakeTexture(d3d9test::Image(size, size, colour));
    }

    // Hands over two references, the texture and its level 0 surface, and the caller releases
    // both. When creation fails the result is null and *surface is left as it was, so callers set
    // it to null beforehand.
    IDirect3DTexture9* RenderTarget(int w, int h, D3DFORMAT format, IDirect3DSurface9** surface) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        if (t)
            t->GetSurfaceLevel(0, surface);
        return t;
    }

    // Draws a w x h pre-transformed quad with every pass of the current technique.
    void DrawQuad(ID3DXEffect* effect, int w, int h) { effect_test::DrawEffectQuad(device, effect, w, h); }

    // Both filter passes of a main.fx-style effect over a noisy 64 x 64
    // checkerboard: horizontal into one target, vertical from it into a
    // second, which is read back.
    d3d9test::Image FilterCheckerboard(ID3DXEffect* e) {
        const int size = 64;
        d3d9test::Image input(size, size);
        // A fixed seed makes repeated calls draw the same noise. Callers compare the results of
        // two calls, so the input must not differ between them.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Bands follow the diagonals of constant x + y, each 12 steps wide: (0, 0) gets 60
                // and (12, 0) gets 190. With noise of up to 20 either way the values stay within
                // 40 to 80 and 170 to 210, inside the 8-bit range.
                const int base = (x + y) % 24 < 12 ? 60 : 190;
                input.at(x, y) = {(base + noise(rng)) / 255.0f, (base + noise(rng)) / 255.0f,
                                  (base + noise(rng)) / 255.0f, 1.0f};
            }
        IDirect3DTexture9* source = MakeTexture(input);
        EXPECT_NE(source, nullptr);
        IDirect3DSurface9* surfaces[2] = {};
        // Two targets are needed because the second pass reads what the first wrote, and a texture
        // cannot be read while it is being drawn to.
        IDirect3DTexture9* targets[2] = {RenderTarget(size, size, D3DFMT_A16B16G16R16F, &surfaces[0]),
                                         RenderTarget(size, size, D3DFMT_A16B16G16R16F, &surfaces[1])};
        IDirect3DSurface9* oldTarget = nullptr;
        device->GetRenderTarget(0, &oldTarget);
        D3DVIEWPORT9 vp{0, 0, size, size, 0, 1};
        // The offsets are 1.5, 3.5, 5.5 and 7.5 texels, expressed in texture coordinates. From a
        // pixel centre each lands halfway between two texel centres.
        D3DXVECTOR4 weight{1.8f, 1.1f, 0.5f, 0.15f}, bias{1.5f / size, 3.5f / size, 5.5f / size, 7.5f / size};
        EXPECT_EQ(e->SetVector("weight", &weight), D3D_OK);
        EXPECT_EQ(e->SetVector("hBias", &bias), D3D_OK);
        EXPECT_EQ(e->SetVector("vBias", &bias), D3D_OK);
        EXPECT_EQ(e->SetFloat("coeff_l", -12.5f), D3D_OK);
        // Pass 0 reads the source and writes surfaces[0]; pass 1 reads targets[0] and writes
        // surfaces[1]. The order is fixed, since the second pass depends on the first one's
        // result.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(e->SetTexture("MeshTexture", pass == 0 ? source : targets[0]), D3D_OK);
            EXPECT_EQ(e->SetTechnique(pass == 0 ? "TechGaussX" : "TechGaussY"), D3D_OK);
            device->SetRenderTarget(0, surfaces[pass]);
            // Set after the render target, because SetRenderTarget resets the viewport to the size
            // of the new target.
            device->SetViewport(&vp);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            DrawQuad(e, size, size);
            device->EndScene();
        }
        // The effect lets go of targets[0] here, so that the release below drops the last
        // reference the test knows of and the effect can be used again with other textures.
        e->SetTexture("MeshTexture", nullptr);
        d3d9test::Image got = ReadSurface(device, surfaces[1]);
        // The old target returns to the device before the surfaces are released; GetRenderTarget
        // gave a reference to it, which is dropped right after.
        device->SetRenderTarget(0, oldTarget);
        oldTarget->Release();
        device->SetTexture(0, nullptr);
        for (int i = 0; i < 2; ++i) {
            surfaces[i]->Release();
            targets[i]->Release();
        }
        source->Release();
        return got;
    }
};

TEST_P(EffectDeviceTest, CreatesMainFxFromTheFile) {
    std::wstring path = os::FromUtf8(SourceDir() + "/media/main.fx");
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFile(device, path.c_str(), nullptr, nullptr, D3DXFX_NOT_CLONEABLE, nullptr,
                                       &effect, nullptr),
              D3D_OK);
    ASSERT_NE(effect, nullptr);
    for (const char* name : {"mWorld", "mWorldViewProjection", "MeshTexture", "RenderTargetTexture", "weight",
                             "hBias", "vBias", "coeff_l"})
        EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << name;
    for (const char* name : {"TechScene", "TechGaussX", "TechGaussY", "TechFinal"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
    // An unknown name gives a null handle, which is how a caller can ask whether a parameter or
    // technique exists.
    EXPECT_EQ(effect->GetParameterByName(nullptr, "missing"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("TechMissing"), nullptr);
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(effect->GetParameterDesc("mWorld", &desc), D3D_OK);
    // A matrix declared without a row or column keyword is column-major in HLSL, and the
    // description reports that class.
    EXPECT_EQ(desc.Class, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(desc.Rows, 4u);
    // A handle works here in place of the name used just above.
    ASSERT_EQ(effect->GetParameterDesc(effect->GetParameterByName(nullptr, "MeshTexture"), &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_TEXTURE);
    for (const char* tech : {"TechScene", "TechGaussX", "TechGaussY", "TechFinal"}) {
        ASSERT_EQ(effect->SetTechnique(tech), D3D_OK);
        // 99 is no valid answer, so a count that Begin did not write would be noticed.
        UINT passes = 99;
        // Begin and End may be paired without any BeginPass between them.
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, 1u) << tech;
        EXPECT_EQ(effect->End(), D3D_OK);
    }
    EXPECT_EQ(effect->Release(), 0u);
}

TEST_P(EffectDeviceTest, MissingFileAndBadSourceFailWithMessages) {
    // Starts as a non-null dummy to show that a failed creation sets the pointer to null. It must
    // not be used or released before the call has done so.
    ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffectFromFile(device, L"/nonexistent/none.fx", nullptr, nullptr, 0, nullptr, &effect,
                                       &errors),
              D3DERR_NOTFOUND);
    EXPECT_EQ(effect, nullptr);
    // A missing file may or may not come with a message; either is accepted.
    if (errors)
        errors->Release();

    // Two separate mistakes, to show that compilation goes on after the first. Columns count from
    // 1: "float4 PS() : COLOR0 { return " is 30 characters long, so 'one' is at column 31, and the
    // shorter name Q puts 'two' at column 30.
    std::string bad = "float4 PS() : COLOR0 { return one; }\nfloat4 Q() : COLOR0 { return two; }\n";
    testing::internal::CaptureStderr();
    HRESULT hr = D3DXCreateEffect(device, bad.data(), static_cast<UINT>(bad.size()), nullptr, nullptr, 0,
                                  nullptr, &effect, nullptr);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(effect, nullptr);
    // Listed on the debugger output although no error buffer was asked for.
    EXPECT_NE(printed.find("(memory)(1,31): error: undeclared identifier 'one'\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("(memory)(2,30): error: undeclared identifier 'two'\n"), std::string::npos)
        << printed;

    errors = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateEffect(device, bad.data(), static_cast<UINT>(bad.size()), nullptr, nullptr, 0,
                               nullptr, &effect, &errors),
              D3DXERR_INVALIDDATA);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(errors, nullptr);
    // Compares the whole text, so an additional message or a changed order fails too.
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              "(memory)(1,31): error: undeclared identifier 'one'\n(memory)(2,30): error: undeclared "
              "identifier 'two'\n");
    errors->Release();
}

TEST_P(EffectDeviceTest, MissingNamesAndWrongTypesFailAndChangeNothing) {
    ID3DXEffect* e = Create(kTwoPass);
    ASSERT_NE(e, nullptr);
    // These values differ from the defaults in kTwoPass, so a rejected call that stored them
    // anyway would show in the reads below.
    D3DXVECTOR4 v{1, 2, 3, 4};
    D3DXMATRIX m{};
    m._11 = 5;
    EXPECT_EQ(e->SetFloat("nope", 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetVector("nope", &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetMatrix(nullptr, &m), D3DERR_INVALIDCALL);
    // The failed call must leave the first technique, Two, current; this is checked further down.
    EXPECT_EQ(e->SetTechnique("Nope"), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetMatrix("colour", &m), D3DERR_INVALIDCALL); // a vector
    EXPECT_EQ(e->SetFloat("colour", 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetVector("mat", &v), D3DERR_INVALIDCALL); // a matrix
    EXPECT_EQ(e->SetTexture("gain", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetFloat("Tex", 1), D3DERR_INVALIDCALL);
    D3DXVECTOR4 got{};
    // Read after all the rejected calls: colour and gain still hold the values of the source text.
    ASSERT_EQ(e->GetVector("colour", &got), D3D_OK);
    EXPECT_EQ(got.x, 0.25f);
    EXPECT_EQ(got.w, 1.0f);
    float gain = 0;
    ASSERT_EQ(e->GetFloat("gain", &gain), D3D_OK);
    EXPECT_EQ(gain, 2.0f);
    EXPECT_EQ(e->GetCurrentTechnique(), e->GetTechniqueByName("Two"));
    // A handle and the name reach the same parameter.
    D3DXHANDLE h = e->GetParameterByName(nullptr, "gain");
    ASSERT_NE(h, nullptr);
    // Sets through the handle and reads back through the name.
    EXPECT_EQ(e->SetFloat(h, 3), D3D_OK);
    ASSERT_EQ(e->GetFloat("gain", &gain), D3D_OK);
    EXPECT_EQ(gain, 3.0f);
    EXPECT_EQ(e->Release(), 0u);
}

// A value read as an integer saturates at the ends of INT, and NaN reads
// as 0: a float of the file or of SetFloat is never converted out of range.
TEST_P(EffectDeviceTest, IntegersReadFromFloatsSaturate) {
    ID3DXEffect* e = Create("float big = 1e38;\nfloat low = -1e38;\nfloat cut = -2.5;\nint n;\n"
                            "technique T { pass P { } }\n");
    ASSERT_NE(e, nullptr);
    // The entries big, low and cut are read as the source declares them; n is an int parameter
    // written through SetFloat. The conversion cuts towards zero, so -2.5 reads as -2. The
    // smallest INT is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const struct {
        const char* name;
        float set; // for n, through SetFloat
        INT expected;
    } cases[] = {
        {"big", 0, 2147483647},
        {"low", 0, -2147483647 - 1},
        {"cut", 0, -2},
        {"n", 3e9f, 2147483647},
        {"n", -3e9f, -2147483647 - 1},
        {"n", std::numeric_limits<float>::quiet_NaN(), 0},
        {"n", std::numeric_limits<float>::infinity(), 2147483647},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "n") {
            ASSERT_EQ(e->SetFloat("n", c.set), D3D_OK);
        }
        // 7 is not among the expected results, so an output that was not written is noticed.
        INT got = 7, value = 7;
        ASSERT_EQ(e->GetInt(c.name, &got), D3D_OK) << c.name;
        EXPECT_EQ(got, c.expected) << c.name << " set to " << c.set;
        if (std::string(c.name) == "n") {
            // GetValue copies the bytes of the int parameter, so this checks that the raw value
            // follows the same limits as GetInt.
            ASSERT_EQ(e->GetValue("n", &value, sizeof value), D3D_OK);
            EXPECT_EQ(value, c.expected) << "GetValue of n set to " << c.set;
        }
    }
    EXPECT_EQ(e->Release(), 0u);
}

TEST_P(EffectDeviceTest, TexturesAreHeldByNameAndByHandle) {
    ID3DXEffect* e = Create(kTwoPass);
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* a = SolidTexture({1, 0, 0, 1});
    IDirect3DTexture9* b = SolidTexture({0, 1, 0, 1});
    // Counts are compared with this starting value rather than with fixed numbers, so references
    // held by the texture's own machinery do not matter.
    ULONG base = CountOf(a);
    EXPECT_EQ(e->SetTexture("Tex", a), D3D_OK);
    EXPECT_EQ(CountOf(a), base + 1);
    IDirect3DBaseTexture9* got = nullptr;
    // GetTexture adds a reference for the caller, which the release below gives back; without it
    // the later counts would be off by one.
    ASSERT_EQ(e->GetTexture("Tex", &got), D3D_OK);
    EXPECT_EQ(got, static_cast<IDirect3DBaseTexture9*>(a));
    got->Release();
    EXPECT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Tex"), b), D3D_OK);
    // Setting another texture gives up the one held before.
    EXPECT_EQ(CountOf(a), base);
    EXPECT_EQ(CountOf(b), base + 1);
    // Bound to the sampler's stage in the pass.
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    IDirect3DBaseTexture9* bound = nullptr;
    // The device's GetTexture adds a reference as well, hence the release. Samp is the only
    // sampler in the shader and sits at stage 0.
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(b));
    if (bound)
        bound->Release();
    e->EndPass();
    e->End();
    EXPECT_EQ(e->Release(), 0u);
    // After End and the effect's release neither the device nor the effect still holds b.
    EXPECT_EQ(CountOf(b), base);
    a->Release();
    b->Release();
}

// A device reset needs every default-pool resource released: OnLostDevice lets
// go of the render-target textures the parameters hold and keeps managed ones.
TEST_P(EffectDeviceTest, LostDeviceReleasesDefaultPoolTexturesSoResetSucceeds) {
    ID3DXEffect* e = Create(kTwoPass);
    ASSERT_NE(e, nullptr);
    IDirect3DSurface9* surface = nullptr;
    IDirect3DTexture9* target = RenderTarget(16, 16, D3DFMT_A8R8G8B8, &surface);
    ASSERT_NE(target, nullptr);
    // The surface is not needed here, and a reference to it would keep the texture alive past
    // OnLostDevice.
    surface->Release();
    ASSERT_EQ(e->SetTexture("Tex", target), D3D_OK);
    target->Release(); // the effect's reference is the last one

    // Fails because the default-pool texture still exists. This failure is what gives the
    // successful reset below its meaning.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->OnLostDevice(), D3D_OK);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(e->OnResetDevice(), D3D_OK);
    // A non-null dummy, so that the null checked below must have been written by GetTexture.
    IDirect3DBaseTexture9* got = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(e->GetTexture("Tex", &got), D3D_OK);
    // The parameter is left without a texture, so an application has to set its render targets
    // again after a reset.
    EXPECT_EQ(got, nullptr);

    IDirect3DTexture9* managed = SolidTexture({1, 0, 0, 1});
    ASSERT_EQ(e->SetTexture("Tex", managed), D3D_OK);
    // The count must be the same after OnLostDevice, which means the effect kept its reference to
    // the managed texture.
    const ULONG held = CountOf(managed);
    EXPECT_EQ(e->OnLostDevice(), D3D_OK);
    EXPECT_EQ(CountOf(managed), held);
    EXPECT_EQ(e->Release(), 0u);
    managed->Release();
}

TEST_P(EffectDeviceTest, PassCountsAndValuesHoldForEveryPass) {
    ID3DXEffect* e = Create(kTwoPass);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTechnique("Three"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    // The empty pass in the middle counts like the others.
    EXPECT_EQ(passes, 3u);
    // Valid indices are 0 to 2, so 3 is the first one refused. The failed call starts no pass, and
    // End still succeeds.
    EXPECT_EQ(e->BeginPass(3), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->End(), D3D_OK);

    ASSERT_EQ(e->SetTechnique("Two"), D3D_OK);
    // The components are exact binary fractions, so they can be compared with plain equality after
    // the trip through the device.
    D3DXVECTOR4 colour{0.125f, 0.375f, 0.625f, 0.875f};
    ASSERT_EQ(e->SetVector("colour", &colour), D3D_OK);
    D3DXMATRIX m{};
    m._11 = 0.5f;
    ASSERT_EQ(e->SetMatrix("mat", &m), D3D_OK);
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 2u);
    // The cast reaches the implementation behind the interface, whose compiled form tells which
    // device register holds each parameter.
    const auto& fx = static_cast<d3dx::effect::Effect*>(e)->Compiled();
    for (UINT p = 0; p < passes; ++p) {
        ASSERT_EQ(e->BeginPass(p), D3D_OK);
        // techniques[0] is Two, the technique selected above; the two have to be kept in step.
        const auto& sh = fx.shaders[fx.techniques[0].passes[p].pixelShader];
        // The checks sit inside a search, so without this flag a shader that does not list colour
        // would pass with nothing tested.
        bool sawColour = false;
        for (const auto& b : sh.constants) {
            if (fx.params[b.param].name != "colour")
                continue;
            float c[4];
            ASSERT_EQ(device->GetPixelShaderConstantF(b.deviceRegister, c, 1), D3D_OK);
            EXPECT_EQ(c[0], 0.125f) << "pass " << p;
            EXPECT_EQ(c[3], 0.875f) << "pass " << p;
            sawColour = true;
        }
        EXPECT_TRUE(sawColour) << "pass " << p;
        // Inside a pass, a change shows after CommitChanges.
        if (p == 1) {
            // Done in the last pass only, because the new value would otherwise spoil the
            // expectations for the passes after it.
            D3DXVECTOR4 other{1, 1, 1, 1};
            ASSERT_EQ(e->SetVector("colour", &other), D3D_OK);
            ASSERT_EQ(e->CommitChanges(), D3D_OK);
            for (const auto& b : sh.constants) {
                if (fx.params[b.param].name != "colour")
                    continue;
                float c[4];
                ASSERT_EQ(device->GetPixelShaderConstantF(b.deviceRegister, c, 1), D3D_OK);
                EXPECT_EQ(c[0], 1.0f);
            }
        }
        ASSERT_EQ(e->EndPass(), D3D_OK);
    }
    EXPECT_EQ(e->End(), D3D_OK);
    EXPECT_EQ(e->Release(), 0u);
}

TEST_P(EffectDeviceTest, BeginAndEndPutBackEveryTouchedState) {
    ID3DXEffect* e = Create(kTwoPass);
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* mine = SolidTexture({0, 0, 1, 1});
    IDirect3DTexture9* theirs = SolidTexture({1, 1, 0, 1});
    // Two different textures tell the states apart: theirs is the one the effect binds, mine the
    // one the device had before and must get back.
    ASSERT_EQ(e->SetTexture("Tex", theirs), D3D_OK);
    // The state before: some non-default values.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The values set here differ from what the passes set, for example CW against None and solid
    // against wireframe; a state that was not put back is therefore visible.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTexture(0, mine);
    device->SetTexture(3, nullptr);
    float before[8][4];
    // Component c of register r gets 10 * r + c, so c3 holds 30, 31, 32, 33. All 32 numbers
    // differ, and a shifted or swapped restore cannot pass.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            before[r][c] = 10.0f * r + c;
    device->SetPixelShaderConstantF(0, &before[0][0], 8);

    auto rs = [&](D3DRENDERSTATETYPE s) {
        DWORD v = 0;
        device->GetRenderState(s, &v);
        return v;
    };
    auto ss = [&](DWORD stage, D3DSAMPLERSTATETYPE s) {
        DWORD v = 0;
        device->GetSamplerState(stage, s, &v);
        return v;
    };
    // Drops the reference at once and returns the pointer for comparison only; the textures stay
    // alive through mine and theirs.
    auto tex = [&](DWORD stage) {
        IDirect3DBaseTexture9* t = nullptr;
        device->GetTexture(stage, &t);
        if (t)
            t->Release();
        return t;
    };

    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    EXPECT_EQ(rs(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
    EXPECT_EQ(rs(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(ss(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(tex(0), static_cast<IDirect3DBaseTexture9*>(theirs));
    // Only the presence of a shader can be checked here, and GetPixelShader adds a reference that
    // has to be released.
    IDirect3DPixelShader9* ps = nullptr;
    device->GetPixelShader(&ps);
    EXPECT_NE(ps, nullptr);
    if (ps)
        ps->Release();
    ASSERT_EQ(e->EndPass(), D3D_OK);
    // Pass B touches stages other than pass A: sampler 2, texture 3 and the colour operation of
    // stage 1. End has to put back what either pass changed.
    ASSERT_EQ(e->BeginPass(1), D3D_OK);
    EXPECT_EQ(rs(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_WIREFRAME));
    EXPECT_EQ(ss(2, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(tex(3), static_cast<IDirect3DBaseTexture9*>(theirs));
    ASSERT_EQ(e->EndPass(), D3D_OK);
    ASSERT_EQ(e->End(), D3D_OK);

    EXPECT_EQ(rs(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(rs(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(rs(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
    DWORD op = 0;
    device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(ss(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(ss(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(ss(2, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(tex(0), static_cast<IDirect3DBaseTexture9*>(mine));
    EXPECT_EQ(tex(3), nullptr);
    // No pixel shader was set before Begin, so null must come back; the dummy start value shows
    // that the call wrote it.
    IDirect3DPixelShader9* after = reinterpret_cast<IDirect3DPixelShader9*>(1);
    device->GetPixelShader(&after);
    EXPECT_EQ(after, nullptr);
    float now[8][4];
    // Reads the eight registers filled above. Both shaders load constants, so untouched values
    // here mean that End wrote the old ones back.
    device->GetPixelShaderConstantF(0, &now[0][0], 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(now[r][c], before[r][c]) << "c" << r;

    // With D3DXFX_DONOTSAVESTATE the pass's states stay.
    ASSERT_EQ(e->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    e->EndPass();
    e->End();
    // Cull mode was CW after the first End, so None can only come from the pass just run.
    EXPECT_EQ(rs(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));

    // Nothing was put back this time, so the test unbinds the textures and the shader itself; the
    // device would otherwise keep references to them.
    device->SetTexture(0, nullptr);
    device->SetTexture(3, nullptr);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(e->Release(), 0u);
    mine->Release();
    theirs->Release();
}

// The device runs compiled shaders as the reference evaluator does.
TEST_P(EffectDeviceTest, DeviceMatchesTheReferenceEvaluator) {
    // Mixes the constructs a compiler can get wrong: dot products, an if with two returns, ?:, a
    // matrix product, a loop indexing a vector, and functions such as pow and smoothstep. The 0.1
    // added to t.y keeps the base of pow above zero.
    const char* src = R"(
float4 a = {0.5, -1.25, 2.0, 3.5};
float4 b = {1.5, 0.25, -0.75, 0.125};
float4x4 M;
float F(float x) { if (x > 0.5) return x * 2; return -x; }
float4 PS(float2 t : TEXCOORD0) : COLOR0
{
    float4 r = 0;
    r.x = dot(a.xyz, b.xyz) * t.x + F(t.y);
    r.y = lerp(a.y, b.y, t.y) + (t.x > 0.5 ? sin(t.y * 3) : cos(t.x * 2));
    r.z = mul(float4(t, 1, 0), M).z + exp(-t.x) + pow(t.y + 0.1, 2.5);
    float acc = 0;
    for (int i = 0; i < 4; i++) acc += frac(t.x * (i + 1.7)) * b[i];
    r.w = acc + saturate(length(t - 0.5)) + smoothstep(0.2, 0.8, t.y);
    return r;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); ZEnable = false; } }
)";
    ID3DXEffect* e = Create(src);
    ASSERT_NE(e, nullptr);
    D3DXMATRIX m{};
    // The matrix is not symmetric: m[0][1] is -0.1 but m[1][0] is 0.2. Rows taken for columns
    // would change the result.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = 0.1f * (r + 1) - 0.2f * c;
    ASSERT_EQ(e->SetMatrix("M", &m), D3D_OK);
    const int size = 16;
    IDirect3DSurface9* target = nullptr;
    // Results may be negative or above 1, which a 32-bit float target keeps.
    IDirect3DTexture9* rt = RenderTarget(size, size, D3DFMT_A32B32G32R32F, &target);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* oldTarget = nullptr;
    device->GetRenderTarget(0, &oldTarget);
    device->SetRenderTarget(0, target);
    D3DVIEWPORT9 vp{0, 0, size, size, 0, 1};
    device->SetViewport(&vp);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawQuad(e, size, size);
    device->EndScene();
    d3d9test::Image got = ReadSurface(device, target);
    device->SetRenderTarget(0, oldTarget);
    oldTarget->Release();

    const auto& fx = static_cast<d3dx::effect::Effect*>(e)->Compiled();
    const auto& sh = fx.shaders[0];
    // Repeats on the processor what the effect did: start from the defaults, replace M, then
    // arrange the values by device register for this shader.
    std::vector<effect_test::Vec4> image = fx.defaults;
    std::vector<float> mv(&m.m[0][0], &m.m[0][0] + 16);
    effect_test::SetParam(fx, image, "M", mv);
    std::vector<effect_test::Vec4> constants = effect_test::DeviceConstants(sh, image);
    d3d9test::Image want(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The evaluator gets the coordinate of the pixel centre, as the quad gives it on the
            // device: x = 0 becomes 0.5 / 16 = 0.03125.
            std::vector<effect_test::Vec4> in = {{(x + 0.5f) / size, (y + 0.5f) / size, 0, 0}};
            d3d9::shader::EvalContext ctx;
            ctx.constants = constants;
            ctx.inputs = in;
            auto c = d3d9::shader::Evaluate(sh.program, ctx).colors[0];
            want.at(x, y) = {c[0], c[1], c[2], c[3]};
        }
    // Device and evaluator may round functions such as sin and pow differently, so the comparison
    // allows 0.002 instead of asking for equality.
    EXPECT_TRUE(CompareImages(got, want, ImagePolicy::Within(2e-3f),
                              std::string("effect_vs_evaluate_") + DeviceTypeName(GetParam())));
    target->Release();
    rt->Release();
    EXPECT_EQ(e->Release(), 0u);
}

// main.fx's horizontal filter pass on the device against the plain formula.
// clip from an effect file to the pixels on the device: the left half of
// the quad (u < 0.5), and in a branch the top half too (v < 0.5 with the
// branch taken), stays as cleared.
TEST_P(EffectDeviceTest, ClipDiscardsThePixelsWhereItsArgumentIsNegative) {
    ID3DXEffect* e =
        Create("float branch;\n"
               "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n"
               "    clip(t.x - 0.5);\n"
               "    if (branch > 0) clip(float2(1, t.y - 0.5));\n"
               "    return float4(1, 0.5, 0.25, 1);\n}\n"
               "technique T { pass P { PixelShader = compile ps_2_0 PS(); ZEnable = false; } }\n");
    ASSERT_NE(e, nullptr);
    // With even sizes no pixel centre falls on 0.5: columns 7 and 8 lie at 0.469 and 0.531, rows 3
    // and 4 at 0.4375 and 0.5625. The result therefore does not depend on how clip treats exactly
    // 0.
    const int w = 16, h = 8;
    IDirect3DSurface9* target = nullptr;
    IDirect3DTexture9* rt = RenderTarget(w, h, D3DFMT_A32B32G32R32F, &target);
    IDirect3DSurface9* oldTarget = nullptr;
    device->GetRenderTarget(0, &oldTarget);
    device->SetRenderTarget(0, target);
    D3DVIEWPORT9 vp{0, 0, w, h, 0, 1};
    device->SetViewport(&vp);
    for (float branch : {0.0f, 1.0f}) {
        // Cleared to 0 in each round, because discarded pixels keep the old content and the target
        // still holds the previous picture.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(e->SetFloat("branch", branch), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        DrawQuad(e, w, h);
        device->EndScene();
        d3d9test::Image got = ReadSurface(device, target);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Repeats both clip conditions. In the second call of clip the first component is
                // 1 and passes, so the pixel goes because of the other one: a single negative
                // component is enough. Drawn pixels have red 1, discarded ones 0.
                const bool killed = (x + 0.5f) / w < 0.5f || (branch > 0 && (y + 0.5f) / h < 0.5f);
                EXPECT_EQ(got.at(x, y)[0], killed ? 0.0f : 1.0f)
                    << "branch " << branch << " at " << x << "," << y;
            }
    }
    device->SetRenderTarget(0, oldTarget);
    oldTarget->Release();
    target->Release();
    rt->Release();
    EXPECT_EQ(e->Release(), 0u);
}

TEST_P(EffectDeviceTest, MainFxFilterPassOnTheDevice) {
    std::wstring path = os::FromUtf8(SourceDir() + "/media/main.fx");
    ID3DXEffect* e = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFile(device, path.c_str(), nullptr, nullptr, D3DXFX_NOT_CLONEABLE, nullptr,
                                       &e, nullptr),
              D3D_OK);
    const int size = 64;
    d3d9test::Image input(size, size);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A vertical edge between 51 and 204, with noise of up to 6 either way. The pass
            // should smooth the noise and keep the edge, so both parts of its weight matter. All
            // three channels are equal, so the luma is the value itself.
            int v = (x < size / 2 ? 51 : 204) + noise(rng);
            input.at(x, y) = {v / 255.0f, v / 255.0f, v / 255.0f, 1.0f};
        }
    IDirect3DTexture9* source = MakeTexture(input);
    ASSERT_NE(source, nullptr);
    float w[4], bias[4];
    // The taps lie 1.5, 3.5, 5.5 and 7.5 texels from the centre. Their weights follow a Gaussian
    // of variance 4, scaled by 2: for d = 1.5 this is 2 * exp(-0.28125), about 1.51, and for d =
    // 3.5 about 0.43.
    for (int i = 0; i < 4; ++i) {
        float d = 2.0f * i + 1.5f;
        w[i] = 2.0f * std::exp(d * d * -0.5f / 4.0f);
        bias[i] = d / size;
    }
    D3DXVECTOR4 weight{w[0], w[1], w[2], w[3]}, biasV{bias[0], bias[1], bias[2], bias[3]};
    ASSERT_EQ(e->SetVector("weight", &weight), D3D_OK);
    ASSERT_EQ(e->SetVector("hBias", &biasV), D3D_OK);
    ASSERT_EQ(e->SetVector("vBias", &biasV), D3D_OK);
    ASSERT_EQ(e->SetFloat("coeff_l", -12.5f), D3D_OK);
    ASSERT_EQ(e->SetTexture("MeshTexture", source), D3D_OK);
    ASSERT_EQ(e->SetTechnique("TechGaussX"), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    IDirect3DTexture9* rt = RenderTarget(size, size, D3DFMT_A16B16G16R16F, &target);
    IDirect3DSurface9* oldTarget = nullptr;
    device->GetRenderTarget(0, &oldTarget);
    device->SetRenderTarget(0, target);
    D3DVIEWPORT9 vp{0, 0, size, size, 0, 1};
    device->SetViewport(&vp);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawQuad(e, size, size);
    device->EndScene();
    d3d9test::Image got = ReadSurface(device, target);
    device->SetRenderTarget(0, oldTarget);
    oldTarget->Release();

    const effect_test::Image& in = input;
    d3d9test::Image want(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            auto c = effect_test::SampleLinearClamp(in, u, v);
            float lc = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            // The centre sample enters with weight 1, so total starts at 1 and the division at the
            // end cannot be by zero.
            Rgba sum = {c[0], c[1], c[2], c[3]};
            float total = 1;
            for (int i = 0; i < 4; ++i)
                for (int side : {-1, 1}) {
                    // Only u is shifted, since this is the horizontal pass. Samples beyond the
                    // border are clamped to the edge.
                    auto t = effect_test::SampleLinearClamp(in, u + side * bias[i], v);
                    float d = 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2] - lc;
                    // The weight falls with the squared difference in luma. Across the edge d is
                    // about 0.6, and exp(-12.5 * 0.36) is about 0.011, so the other side hardly
                    // counts; within one side d is near 0 and the Gaussian weight stays.
                    float wt = w[i] * std::exp(-12.5f * d * d);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += wt * t[k];
                    total += wt;
                }
            // Dividing by the sum of the weights makes this a weighted mean, so a flat area keeps
            // its value.
            for (int k = 0; k < 4; ++k)
                want.at(x, y)[k] = sum[k] / total;
        }
    // Half-float target and the device's filtering precision: 2/255.
    EXPECT_TRUE(CompareImages(got, want, ImagePolicy::Within(2.0f / 255),
                              std::string("effect_gaussx_") + DeviceTypeName(GetParam())));
    // Takes the source off the device. The effect still holds its own reference until its release
    // two lines after the source's.
    device->SetTexture(0, nullptr);
    target->Release();
    rt->Release();
    source->Release();
    EXPECT_EQ(e->Release(), 0u);
}

// D3DXSHADER_SKIPOPTIMIZATION gives the shaders as the compiler builds them
// without its optimisation stage; on the device both draw the same filter.
TEST_P(EffectDeviceTest, SkipOptimizationGivesTheUnoptimisedShadersThatDrawTheSame) {
    const std::string path = SourceDir() + "/media/main.fx";
    ID3DXEffect* effects[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Only the second effect gets the flag; the rest of the test relies on index 0 being
        // optimised and index 1 not.
        const DWORD flags = D3DXFX_NOT_CLONEABLE | (i == 1 ? D3DXSHADER_SKIPOPTIMIZATION : 0);
        ASSERT_EQ(D3DXCreateEffectFromFile(device, os::FromUtf8(path).c_str(), nullptr, nullptr, flags,
                                           nullptr, &effects[i], nullptr),
                  D3D_OK);
    }
    d3dx::effect::CompileOptions plain;
    plain.optimize = false;
    // Compiles the same file directly with optimisation off, as a reference for what the flag has
    // to produce.
    effect_test::Compiled reference = effect_test::CompileText(ReadText(path), "main.fx", plain);
    ASSERT_TRUE(reference.fx) << reference.messages;
    const auto& optimised = static_cast<d3dx::effect::Effect*>(effects[0])->Compiled();
    const auto& unoptimised = static_cast<d3dx::effect::Effect*>(effects[1])->Compiled();
    // Must hold before the loop below uses one index for both lists.
    ASSERT_EQ(unoptimised.shaders.size(), reference.fx->shaders.size());
    for (std::size_t i = 0; i < unoptimised.shaders.size(); ++i)
        EXPECT_EQ(unoptimised.shaders[i].tokens, reference.fx->shaders[i].tokens)
            << unoptimised.shaders[i].entry;
    // Technique 1 is picked by position, so reordering the techniques in main.fx changes which
    // shader is measured. The same index is used in both effects, which assumes that they number
    // their shaders alike.
    const int gaussX = optimised.techniques[1].passes[0].pixelShader;
    // Shows that optimisation did something: without a strictly shorter program the comparison of
    // pictures would prove little.
    EXPECT_LT(optimised.shaders[gaussX].program.code.size(), unoptimised.shaders[gaussX].program.code.size());

    d3d9test::Image got[2];
    for (int i = 0; i < 2; ++i)
        got[i] = FilterCheckerboard(effects[i]);
    // Optimised code may round differently, so one 8-bit step of difference is allowed.
    EXPECT_TRUE(CompareImages(got[0], got[1], ImagePolicy::Within(1.0f / 255),
                              std::string("effect_optimised_filter_") + DeviceTypeName(GetParam())));
    for (ID3DXEffect* e : effects)
        EXPECT_EQ(e->Release(), 0u);
}

// main.fx's filter passes, written four taps to a vector to fit ps_2_0, draw
// what they drew when each tap was its own loop iteration (the file as it was
// then, kept as a fixture).
TEST_P(EffectDeviceTest, VectorisedFilterPassesDrawWhatTheScalarTapsDrew) {
    // Index 0 is the current file and index 1 the fixture. Both must offer the techniques and
    // parameters that FilterCheckerboard sets by name.
    const std::string paths[2] = {SourceDir() + "/media/main.fx",
                                  SourceDir() + "/tests/fixtures/effect/main_fx_scalar_taps.fx"};
    d3d9test::Image got[2];
    for (int i = 0; i < 2; ++i) {
        ID3DXEffect* e = nullptr;
        ASSERT_EQ(D3DXCreateEffectFromFile(device, os::FromUtf8(paths[i]).c_str(), nullptr, nullptr,
                                           D3DXFX_NOT_CLONEABLE, nullptr, &e, nullptr),
                  D3D_OK)
            << paths[i];
        // Each effect is created, drawn and released before the next one, and only the pictures
        // are kept for the comparison.
        got[i] = FilterCheckerboard(e);
        EXPECT_EQ(e->Release(), 0u);
    }
    EXPECT_TRUE(CompareImages(got[0], got[1], ImagePolicy::Within(1.0f / 255),
                              std::string("effect_vectorised_filter_") + DeviceTypeName(GetParam())));
}

// Creates the tests above once for each entry of DeviceTypes(), with the device type in the test
// name.
INSTANTIATE_TEST_SUITE_P(Devices, EffectDeviceTest, d3d9test::DeviceTypes(),
                         testsupport::DeviceTypeParamName);

} // namespace
