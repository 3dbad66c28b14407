// The texts an effect keeps (d3dx::GetEffectSources) and an effect made
// again from them (d3dx::CreateEffectFromSources), on each device type: the
// effect file and every file its includes read, under their resolved names,
// for a file read at once and for a preloaded one; made again after the files
// are gone, with the same values; an include the texts do not hold is an
// error at its line, named as the file's own compile names it.
#include "platform/d3d9/device_fixture.h"
#include "platform/d3dx/d3dx9effect.h"
#include "platform/os/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using d3d9test::DeviceFixture;
using d3d9test::OnEachDeviceType;

// The three texts form a chain: this one includes lib/values.fxh, which includes more.fxh by a
// bare name that must resolve against lib/, not the main file's folder. The technique compiles
// only if both are found, since tint comes from the second text and K from the third.
const char* const kMain = "#include \"lib/values.fxh\"\n"
                          "float4 PS() : COLOR0 { return tint; }\n"
                          "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
const char* const kValues = "#include \"more.fxh\"\n"
                            "float4 tint = {0.25, 0.5, K, 1};\n";
const char* const kMore = "#define K 0.75\n";

// Binary mode keeps each '\n' as one byte, so the texts can later be compared exactly. The
// temporary stream closes at the end of its statement, so the file is complete before anything
// reads it.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Takes over the caller's reference: the characters are copied before the buffer is released, and
// a null buffer gives an empty string. The caller's pointer is left stale and must not be used
// again until another call sets it.
std::string Text(ID3DXBuffer* buffer) {
    std::string text = buffer ? static_cast<const char*>(buffer->GetBufferPointer()) : "";
    if (buffer)
        buffer->Release();
    return text;
}

void ExpectTint(ID3DXEffect* effect) {
    D3DXVECTOR4 tint{};
    ASSERT_EQ(effect->GetVector("tint", &tint), D3D_OK);
    EXPECT_EQ(tint.x, 0.25f);
    EXPECT_EQ(tint.y, 0.5f);
    EXPECT_EQ(tint.z, 0.75f);
    EXPECT_EQ(tint.w, 1.0f);
}

class EffectSources : public OnEachDeviceType<DeviceFixture> {};

TEST_P(EffectSources, AnEffectKeepsItsTextsAndIsMadeAgainFromThemWhenTheFilesAreGone) {
    for (const bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "preloaded" : "read at once");
        testsupport::TempFolder tmp;
        ASSERT_FALSE(tmp.path().empty());
        // Forward slashes throughout let the names built here match the resolved names as plain
        // strings.
        const std::string dir = std::filesystem::path(tmp.path()).generic_string();
        const std::string path = dir + "/main.fx";
        Write(path, kMain);
        Write(dir + "/lib/values.fxh", kValues);
        Write(dir + "/lib/more.fxh", kMore);
        if (preloaded)
            d3dx::PreloadEffectFromFile(os::FromUtf8(path).c_str(), D3DXFX_NOT_CLONEABLE);

        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCreateEffectFromFile(device, os::FromUtf8(path).c_str(), nullptr, nullptr,
                                           D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors),
                  D3D_OK)
            << Text(errors);
        // The streamed Text(errors) above runs only when the assertion fails, and that also leaves
        // the test, so the buffer is released once on either path.
        Text(errors);
        d3dx::EffectSources sources;
        ASSERT_TRUE(d3dx::GetEffectSources(effect, &sources));
        // Releasing the effect first makes the checks below rely on the texts alone.
        effect->Release();
        // The order is the effect file, then its includes as they are met. The pop_back further
        // down relies on more.fxh being last.
        ASSERT_EQ(sources.size(), 3u);
        EXPECT_EQ(sources[0].name, path);
        EXPECT_EQ(sources[0].text, kMain);
        EXPECT_EQ(sources[1].name, dir + "/lib/values.fxh");
        EXPECT_EQ(sources[1].text, kValues);
        EXPECT_EQ(sources[2].name, dir + "/lib/more.fxh");
        EXPECT_EQ(sources[2].text, kMore);

        // With the files deleted, a compile that went back to disk would fail.
        std::filesystem::remove_all(dir + "/lib");
        std::filesystem::remove(path);
        effect = nullptr;
        ASSERT_EQ(d3dx::CreateEffectFromSources(device, sources, D3DXFX_NOT_CLONEABLE, &effect, &errors),
                  D3D_OK)
            << Text(errors);
        Text(errors);
        ExpectTint(effect);
        d3dx::EffectSources again;
        ASSERT_TRUE(d3dx::GetEffectSources(effect, &again));
        ASSERT_EQ(again.size(), sources.size());
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].name, sources[i].name);
            EXPECT_EQ(again[i].text, sources[i].text);
        }
        // A count of zero shows that nothing else still holds a reference to the remade effect.
        EXPECT_EQ(effect->Release(), 0u);

        // Without the nested include's text the compile fails where the file includes it.
        sources.pop_back();
        // Keeps whatever the expected failure prints out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_EQ(d3dx::CreateEffectFromSources(device, sources, D3DXFX_NOT_CLONEABLE, &effect, &errors),
                  D3DXERR_INVALIDDATA);
        testing::internal::GetCapturedStderr();
        // The pointer still held the released effect before the call, so null here means the
        // failing call cleared it.
        EXPECT_EQ(effect, nullptr);
        const std::string text = Text(errors);
        // Only the first line of the message is compared. Position (1,10) is the opening quote in
        // values.fxh, after the nine characters of "#include ".
        EXPECT_EQ(
            text.substr(0, text.find('\n')),
            dir + "/lib/values.fxh(1,10): error: cannot include 'more.fxh': it is not among the texts the "
                  "effect is made from");
    }
}

TEST_P(EffectSources, AnEffectFromMemoryKeepsItsTextUnderTheMemoryName) {
    const std::string source = "float4 tint = {0.25, 0.5, 0.75, 1};\n"
                               "float4 PS() : COLOR0 { return tint; }\n"
                               "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                               nullptr, &effect, nullptr),
              D3D_OK);
    d3dx::EffectSources sources;
    ASSERT_TRUE(d3dx::GetEffectSources(effect, &sources));
    effect->Release();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].name, "(memory)");
    EXPECT_EQ(sources[0].text, source);
    ASSERT_EQ(d3dx::CreateEffectFromSources(device, sources, 0, &effect, nullptr), D3D_OK);
    ExpectTint(effect);
    effect->Release();
    EXPECT_FALSE(d3dx::GetEffectSources(nullptr, &sources));
    // An empty list of texts is refused as an invalid call, not as a compile error, and the stale
    // effect pointer is again set to null.
    EXPECT_EQ(d3dx::CreateEffectFromSources(device, {}, 0, &effect, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, EffectSources, d3d9test::DeviceTypes(), testsupport::DeviceTypeParamName);

} // namespace
