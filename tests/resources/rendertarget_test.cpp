// CRenderTarget on a real offscreen device (HAL, and REF where it is listed):
// the slot-0 bracket saves and restores render target 0, the depth surface
// and the viewport; a target without depth binds none for the bracket; flags
// bit 0 leaves depth alone; slots 1-3 save nothing; the format codes; an
// incomplete target is destroyed cleanly; every reported failure has its
// exact text; reference counts come back to where they were.
#include "resources/rendertarget.h"

#include "filter/program_device.h"
#include "platform/d3d9/formats.h"
#include "support/spy_device.h"
#include "support/trace_lines.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace filtertest;
using testsupport::CallLog;
using testsupport::CodeText;
using testsupport::CountTraceLines;
using testsupport::SpyDevice;
using testsupport::TraceLinesOf;

// Passed to the trace helpers as the source file whose lines they pick out of the captured stderr
// text.
constexpr const char* kFile = "resources/rendertarget.cpp";

// D3DVIEWPORT9 is a plain struct without an equality operator. Comparing the floats exactly works
// here because the depth limits used (0, 0.25, 0.75 and 1) have exact binary forms and are stored
// and read back without arithmetic.
bool SameViewport(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height && a.MinZ == b.MinZ &&
           a.MaxZ == b.MaxZ;
}
// Text for failure messages; kSavedViewport comes out as "(10, 20, 300 x 200, 0.250000-0.750000)".
std::string Describe(const D3DVIEWPORT9& v) {
    return "(" + std::to_string(v.X) + ", " + std::to_string(v.Y) + ", " + std::to_string(v.Width) + " x " +
           std::to_string(v.Height) + ", " + std::to_string(v.MinZ) + "-" + std::to_string(v.MaxZ) + ")";
}

// Fixture that opens a device per test, holds its back buffer and depth surface as the "original"
// bindings, and sets a recognizable viewport. Tests compare bindings by pointer and reference
// counts against the snapshot taken at the end of SetUp.
class RenderTarget : public testing::TestWithParam<D3DDEVTYPE> {
  protected:
    void SetUp() override {
        // A skip here leaves the members null. GoogleTest still runs TearDown after it, which is
        // why TearDown has to cope with a null device and null surfaces.
        if (!DeviceTypeOffered(GetParam()))
            GTEST_SKIP() << DeviceTypeName(GetParam()) << " is not listed by the Direct3D object here";
        // A reported failure would otherwise open a message box and block an unattended run; many
        // tests below provoke failures on purpose.
        DXUTSetShowMsgBoxOnError(false);
        ASSERT_EQ(device_.OpenDevice(DeviceOptions::LikeTheFramework(GetParam(), 512, 512, L"filter test")),
                  D3D_OK);
        dev_ = device_.device;
        // This call and the next add a reference that the fixture keeps until TearDown, so the
        // pointers stay valid for comparing and rebinding.
        ASSERT_EQ(dev_->GetRenderTarget(0, &backBuffer_), D3D_OK);
        ASSERT_EQ(dev_->GetDepthStencilSurface(&depth_), D3D_OK);
        ASSERT_EQ(dev_->SetViewport(&kSavedViewport), D3D_OK);
        // Taken last, so that the snapshot includes the fixture's own references and a test can
        // expect equality rather than a difference.
        counts_ = Counts();
    }
    void TearDown() override {
        // Whatever a test left bound, the device gets its own surfaces back.
        if (dev_) {
            // Direct3D 9 does not allow slot 0 to be empty, so it gets the back buffer, while the
            // other slots are unbound with null.
            dev_->SetRenderTarget(0, backBuffer_);
            for (DWORD i = 1; i < 4; ++i)
                dev_->SetRenderTarget(i, nullptr);
            dev_->SetDepthStencilSurface(depth_);
        }
        // These references must go before device_ is destroyed, which happens after TearDown when
        // the fixture object itself is deleted.
        SAFE_RELEASE(backBuffer_);
        SAFE_RELEASE(depth_);
    }

    // The device count also exposes leaked resources, because a texture or surface that is still
    // alive holds a reference to its device.
    struct RefCounts {
        ULONG device, backBuffer, depth;
        bool operator==(const RefCounts&) const = default;
    };
    RefCounts Counts() const { return {CountOf(dev_), CountOf(backBuffer_), CountOf(depth_)}; }

    // Takes ownership of the raw pointer, so the target is deleted at the end of the caller's
    // scope. When a SpyDevice is passed, declare it before the result: locals are destroyed in
    // reverse order, and the target then goes before the device it was made on.
    std::unique_ptr<CRenderTarget> Make(IDirect3DDevice9* device, UINT w, UINT h, int format, int formatZ,
                                        DWORD flags = 0) {
        return std::unique_ptr<CRenderTarget>(CreateRenderTarget(device, w, h, format, formatZ, flags));
    }

    // The reference added by the getter is dropped at once, so that calling this does not disturb
    // Counts. The caller owns nothing and must not dereference the result; an unbound slot gives
    // null.
    IDirect3DSurface9* BoundTarget(DWORD slot) const {
        IDirect3DSurface9* s = nullptr;
        dev_->GetRenderTarget(slot, &s);
        if (s)
            s->Release(); // only the pointer is compared
        return s;
    }
    // Works like BoundTarget: null means that no depth surface is bound, and the result is good
    // for comparison only.
    IDirect3DSurface9* BoundDepth() const {
        IDirect3DSurface9* s = nullptr;
        dev_->GetDepthStencilSurface(&s);
        if (s)
            s->Release();
        return s;
    }
    D3DVIEWPORT9 Viewport() const {
        D3DVIEWPORT9 v{};
        dev_->GetViewport(&v);
        return v;
    }
    // A scene is open when the device refuses to open another.
    bool SceneOpen() const {
        // The probe has to close the scene it managed to open, otherwise asking the question would
        // change the answer for the next caller.
        if (SUCCEEDED(dev_->BeginScene())) {
            dev_->EndScene();
            return false;
        }
        return true;
    }
    // Checks both halves of a finished bracket: the device has its original bindings and viewport,
    // and the globals that held the saved surfaces are null again. It assumes depth_ was bound
    // before Begin, so a test that binds another depth surface has to compare by itself.
    void ExpectRestored(const char* what) const {
        EXPECT_EQ(BoundTarget(0), backBuffer_) << what;
        EXPECT_EQ(BoundDepth(), depth_) << what;
        EXPECT_TRUE(SameViewport(Viewport(), kSavedViewport)) << what << ": " << Describe(Viewport());
        EXPECT_FALSE(SceneOpen()) << what;
        EXPECT_EQ(g_apOriginalRenderTarget[0], nullptr) << what;
        EXPECT_EQ(g_pOriginalZbuffer, nullptr) << what;
    }

    // Not the whole back buffer, so that a restore that lost it shows.
    static constexpr D3DVIEWPORT9 kSavedViewport{10, 20, 300, 200, 0.25f, 0.75f};
    OffscreenDevice device_;
    // Borrowed from device_, without a reference of its own; it stays null if SetUp skips or the
    // device does not open.
    IDirect3DDevice9* dev_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    RefCounts counts_{};
};

// The capture spans the whole test, so the empty text expected at the end covers creation, the
// bracket and destruction alike.
TEST_P(RenderTarget, SlotZeroBracketBindsTheTargetAndPutsBackWhatWasBound) {
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the target before the final count comparison. Colour code 2 is
        // A16B16G16R16F and depth code 6 is D16, as the table in FormatCodes shows.
        auto rt = Make(dev_, 128, 64, 2, 6);
        ASSERT_NE(rt->GetTexture(), nullptr);
        ASSERT_NE(rt->GetDepthSurface(), nullptr);
        // A slot of -1 means that no bracket is open; End and a failed Begin both return to it.
        EXPECT_EQ(rt->GetSlot(), -1);

        ASSERT_EQ(rt->Begin(0, 0), S_OK);
        EXPECT_EQ(rt->GetSlot(), 0);
        EXPECT_EQ(rt->GetFlags(), 0u);
        EXPECT_EQ(BoundTarget(0), rt->GetSurface());
        EXPECT_EQ(BoundDepth(), rt->GetDepthSurface());
        const D3DVIEWPORT9 whole{0, 0, 128, 64, 0.0f, 1.0f};
        EXPECT_TRUE(SameViewport(Viewport(), whole)) << Describe(Viewport());
        EXPECT_TRUE(SceneOpen());
        // During the bracket the globals hold the surfaces that were replaced, and End reads them
        // back to restore the bindings.
        EXPECT_EQ(g_apOriginalRenderTarget[0], backBuffer_);
        EXPECT_EQ(g_pOriginalZbuffer, depth_);
        EXPECT_TRUE(SameViewport(g_aViewport[0], kSavedViewport)) << Describe(g_aViewport[0]);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(g_apOriginalRenderTarget[i], nullptr);
        // What is drawn now goes into the target.
        EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);

        rt->End();
        EXPECT_EQ(rt->GetSlot(), -1);
        EXPECT_EQ(rt->GetFlags(), 0u);
        ExpectRestored("after End");
        // The clear colour 0xFF336699 is ARGB, so red is 0x33 / 255 = 0.2 and blue is 0x99 / 255 =
        // 0.6. The tolerance absorbs half-float rounding, and the two opposite corners show that
        // the clear reached the full 128 x 64 area.
        const Image texels = ReadSurface(dev_, rt->GetSurface());
        EXPECT_NEAR(texels.at(127, 63)[0], 0x33 / 255.0f, 1e-3f);
        EXPECT_NEAR(texels.at(0, 0)[2], 0x99 / 255.0f, 1e-3f);
        // The device count is left out here because the living target's texture still holds the
        // device; it is compared after the scope ends.
        EXPECT_EQ(Counts().backBuffer, counts_.backBuffer) << "references held after the bracket";
        EXPECT_EQ(Counts().depth, counts_.depth) << "references held after the bracket";
    }
    EXPECT_EQ(Counts(), counts_) << "references held after the target was destroyed";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_P(RenderTarget, BracketCallsInOrderViewportAfterTheColourSurface) {
    CallLog log;
    SpyDevice spy(&log, dev_);
    auto rt = Make(&spy, 64, 64, 2, 6);
    // Drops the calls made while creating the target, leaving the bracket's own calls in the log.
    log.Clear();
    ASSERT_EQ(rt->Begin(0, 0), S_OK);
    // In Direct3D 9, SetRenderTarget on slot 0 resets the viewport to the size of the new surface.
    // The old viewport must therefore be read before the switch, and the target's own set after
    // it.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"GetRenderTarget", "GetDepthStencilSurface", "GetViewport",
                                                   "SetRenderTarget", "SetDepthStencilSurface", "BeginScene",
                                                   "SetViewport"}));
    log.Clear();
    rt->End();
    // The same reset applies on the way back: if the viewport were restored before the colour
    // surface, the saved rectangle would be replaced by the whole back buffer.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"EndScene", "SetRenderTarget", "SetDepthStencilSurface",
                                                   "SetViewport"}));
    ExpectRestored("after End");
}

// Depth code 0 makes no depth surface. Begin then binds null instead of leaving the device's depth
// surface in place, but still saves the old one so that End can restore it.
TEST_P(RenderTarget, WithoutDepthTheBracketBindsNoDepthSurface) {
    auto rt = Make(dev_, 512, 512, 2, 0);
    EXPECT_EQ(rt->GetDepthSurface(), nullptr);
    ASSERT_EQ(rt->Begin(0, 0), S_OK);
    EXPECT_EQ(BoundDepth(), nullptr);
    EXPECT_EQ(g_pOriginalZbuffer, depth_);
    rt->End();
    ExpectRestored("after End");
    EXPECT_EQ(Counts().depth, counts_.depth);
}

TEST_P(RenderTarget, FlagsBitZeroNeitherReadsNorChangesNorRestoresDepth) {
    // A second depth surface tells "left alone" from "put back to the usual one": with depth_
    // alone, both would look the same.
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(
        dev_->CreateDepthStencilSurface(512, 512, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &other, nullptr),
        D3D_OK);
    // Runs four combinations: a target with its own depth surface (6) and one without (0), each
    // while depth_ and then other is bound. Neither kind of target may touch the binding.
    for (const int formatZ : {6, 0}) {
        for (IDirect3DSurface9* bound : {depth_, other}) {
            ASSERT_EQ(dev_->SetDepthStencilSurface(bound), D3D_OK);
            CallLog log;
            SpyDevice spy(&log, dev_);
            auto rt = Make(&spy, 512, 512, 2, formatZ);
            log.Clear();
            ASSERT_EQ(rt->Begin(0, 1), S_OK);
            EXPECT_EQ(rt->GetFlags(), 1u);
            // BoundDepth asks dev_ directly, not the spy, so its own GetDepthStencilSurface call
            // does not appear in the log checked below.
            EXPECT_EQ(BoundDepth(), bound) << "depth code " << formatZ;
            EXPECT_EQ(g_pOriginalZbuffer, nullptr);
            EXPECT_EQ(BoundTarget(0), rt->GetSurface());
            rt->End();
            EXPECT_EQ(BoundDepth(), bound) << "depth code " << formatZ;
            EXPECT_EQ(rt->GetFlags(), 0u);
            EXPECT_EQ(BoundTarget(0), backBuffer_);
            // The log was last cleared before Begin, so an empty result covers both Begin and End.
            EXPECT_EQ(log.Only({"GetDepthStencilSurface", "SetDepthStencilSurface"}),
                      std::vector<std::string>{});
        }
    }
    // Rebinding depth_ first makes the device drop its reference to other; the release that
    // follows then frees that surface and the counts can match the snapshot.
    ASSERT_EQ(dev_->SetDepthStencilSurface(depth_), D3D_OK);
    other->Release();
    EXPECT_EQ(Counts(), counts_);
}

TEST_P(RenderTarget, SlotsOneToThreeSaveNothingOpenNoSceneAndKeepTheViewport) {
    D3DCAPS9 caps{};
    dev_->GetDeviceCaps(&caps);
    for (int slot = 1; slot < 4; ++slot) {
        // Too few slots counts as a failure, not a skip, and the loop stops because higher slots
        // would be missing too.
        if (static_cast<UINT>(slot) >= caps.NumSimultaneousRTs) {
            ADD_FAILURE() << DeviceTypeName(GetParam()) << " offers only " << caps.NumSimultaneousRTs
                          << " render targets";
            break;
        }
        CallLog log;
        SpyDevice spy(&log, dev_);
        auto rt = Make(&spy, 512, 512, 2, 6);
        log.Clear();
        ASSERT_EQ(rt->Begin(slot, 0), S_OK) << "slot " << slot;
        // A single call shows that nothing was read for saving, no scene was begun and no viewport
        // was set.
        EXPECT_EQ(log.calls, std::vector<std::string>{"SetRenderTarget"}) << "slot " << slot;
        EXPECT_EQ(rt->GetSlot(), slot);
        EXPECT_EQ(BoundTarget(slot), rt->GetSurface());
        EXPECT_EQ(BoundTarget(0), backBuffer_);
        EXPECT_EQ(BoundDepth(), depth_);
        EXPECT_TRUE(SameViewport(Viewport(), kSavedViewport)) << Describe(Viewport());
        EXPECT_FALSE(SceneOpen());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_apOriginalRenderTarget[i], nullptr);
        EXPECT_EQ(g_pOriginalZbuffer, nullptr);
        log.Clear();
        rt->End();
        EXPECT_EQ(log.calls, std::vector<std::string>{"SetRenderTarget"}) << "slot " << slot;
        // With nothing saved for these slots, End unbinds the slot with null instead of restoring
        // an earlier surface.
        EXPECT_EQ(BoundTarget(slot), nullptr);
        EXPECT_EQ(rt->GetSlot(), -1);
        ExpectRestored("after End");
    }
    EXPECT_EQ(Counts(), counts_);
}

TEST_P(RenderTarget, FormatCodes) {
    const struct {
        int code;
        D3DFORMAT color; // as colour code
        D3DFORMAT depth; // as depth code (UNKNOWN: no depth surface)
    } cases[] = {
        {0, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},      {1, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},
        {2, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN}, {3, D3DFMT_A32B32G32R32F, D3DFMT_UNKNOWN},
        {4, D3DFMT_R16F, D3DFMT_UNKNOWN},          {5, D3DFMT_R32F, D3DFMT_UNKNOWN},
        {6, D3DFMT_A8R8G8B8, D3DFMT_D16},          {7, D3DFMT_A8R8G8B8, D3DFMT_D24S8},
        {8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},      {-1, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},
        {113, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // The same number goes in as colour and as depth code, so one row tests both mappings.
        // Code 7, for example, is no colour code and falls back to A8R8G8B8, but as a depth code
        // gives D24S8; 8, -1 and 113 fall back in both roles.
        auto rt = Make(dev_, 96, 48, c.code, c.code);
        ASSERT_NE(rt->GetTexture(), nullptr) << "code " << c.code;
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(rt->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.color)
            << "colour code " << c.code << " gave " << d3d9::FormatName(desc.Format);
        EXPECT_EQ(desc.Width, 96u);
        EXPECT_EQ(desc.Height, 48u);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(rt->GetTexture()->GetLevelCount(), 1u);
        // GetSurfaceLevel adds a reference, which must be released here or the final count
        // comparison would fail.
        IDirect3DSurface9* level0 = nullptr;
        ASSERT_EQ(rt->GetTexture()->GetSurfaceLevel(0, &level0), D3D_OK);
        EXPECT_EQ(level0, rt->GetSurface());
        level0->Release();
        if (c.depth == D3DFMT_UNKNOWN) {
            EXPECT_EQ(rt->GetDepthSurface(), nullptr) << "depth code " << c.code;
        } else {
            ASSERT_NE(rt->GetDepthSurface(), nullptr) << "depth code " << c.code;
            rt->GetDepthSurface()->GetDesc(&desc);
            EXPECT_EQ(desc.Format, c.depth) << "depth code " << c.code;
            EXPECT_EQ(desc.Width, 96u);
            EXPECT_EQ(desc.Height, 48u);
        }
        EXPECT_TRUE(SameViewport(rt->GetViewport(), D3DVIEWPORT9{0, 0, 96, 48, 0.0f, 1.0f}));
        EXPECT_EQ(rt->GetDevice(), dev_);
        EXPECT_EQ(rt->GetSlot(), -1);
        EXPECT_EQ(rt->GetFlags(), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Counts(), counts_);
}

TEST_P(RenderTarget, CreationFlagBitZeroAsksForAFullAutomaticMipChain) {
    // Flags 3 shows that the other bit does not matter: 3 & 1 is 1, so it asks for the same mip
    // chain as flags 1, while 0 gives a single level.
    for (const DWORD flags : {0u, 1u, 3u}) {
        CallLog log;
        SpyDevice spy(&log, dev_);
        auto rt = Make(&spy, 256, 64, 2, 0, flags);
        ASSERT_NE(rt->GetTexture(), nullptr);
        // The spy records the arguments of CreateTexture, which reveal the requested level count
        // even where the finished texture reports something else.
        ASSERT_EQ(spy.textures.size(), 1u);
        const bool mips = (flags & 1) != 0;
        // 0 levels: the whole chain, generated by the device (which then shows one level).
        EXPECT_EQ(spy.textures[0].levels, mips ? 0u : 1u) << "flags " << flags;
        EXPECT_EQ(
            spy.textures[0].usage,
            static_cast<DWORD>(mips ? D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP : D3DUSAGE_RENDERTARGET))
            << "flags " << flags;
        EXPECT_EQ(spy.textures[0].pool, D3DPOOL_DEFAULT);
        D3DSURFACE_DESC desc{};
        rt->GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Usage, spy.textures[0].usage);
        IDirect3DSurface9* level0 = nullptr;
        ASSERT_EQ(rt->GetTexture()->GetSurfaceLevel(0, &level0), D3D_OK);
        EXPECT_EQ(level0, rt->GetSurface());
        level0->Release();
        ASSERT_EQ(rt->Begin(0, 0), S_OK);
        EXPECT_EQ(BoundTarget(0), rt->GetSurface());
        rt->End();
        ExpectRestored("after End");
    }
}

TEST_P(RenderTarget, ATextureThatCannotBeMadeLeavesAnEmptyTargetThatDestroysCleanly) {
    CallLog log;
    SpyDevice spy(&log, dev_);
    // The failure must be armed before CreateRenderTarget, since that is where the texture is
    // made. D3DXCreateTexture calls the device's CreateTexture internally, so the trace line names
    // the D3DX call although the spy fails the device method.
    log.Fail("CreateTexture");
    testing::internal::CaptureStderr();
    // Held as a raw pointer so that the test can delete it at a chosen point and compare the
    // counts straight afterwards.
    CRenderTarget* rt = CreateRenderTarget(&spy, 512, 512, 2, 6, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(CountTraceLines(err, kFile,
                              "D3DXCreateTexture( pd3dDevice, width, height, uMip, uUsage, format, "
                              "D3DPOOL_DEFAULT, &m_pTexture )",
                              "*"),
              1)
        << err;
    EXPECT_EQ(TraceLinesOf(err, kFile).size(), 1u) << "nothing after the failing step:\n" << err;
    EXPECT_EQ(log.Only({"CreateDepthStencilSurface"}), std::vector<std::string>{});
    EXPECT_EQ(rt->GetTexture(), nullptr);
    EXPECT_EQ(rt->GetSurface(), nullptr);
    EXPECT_EQ(rt->GetDepthSurface(), nullptr);
    EXPECT_EQ(rt->GetDevice(), nullptr);
    EXPECT_EQ(Counts(), counts_);
    // No device to bind to: Begin fails and binds nothing.
    log.Clear();
    EXPECT_TRUE(FAILED(rt->Begin(0, 0)));
    EXPECT_EQ(rt->GetSlot(), -1);
    ExpectRestored("after the failed Begin");
    delete rt;
    EXPECT_EQ(Counts(), counts_);
}

TEST_P(RenderTarget, AFailedDepthSurfaceKeepsTextureAndSurfaceAndReleasesExactlyThoseNeverTheDevice) {
    CallLog log;
    SpyDevice spy(&log, dev_);
    log.Fail("CreateDepthStencilSurface");
    testing::internal::CaptureStderr();
    // Depth code 7 asks for D24S8. The texture and its surface exist by the time the depth step
    // fails, so this target is half built.
    CRenderTarget* rt = CreateRenderTarget(&spy, 512, 512, 2, 7, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        CountTraceLines(err, kFile,
                        "pd3dDevice->CreateDepthStencilSurface(width, height, formatZ, D3DMULTISAMPLE_NONE, "
                        "0, TRUE, &m_pSurfaceZ, 0)",
                        CodeText("E_FAIL", E_FAIL)),
        1)
        << err;
    ASSERT_NE(rt->GetTexture(), nullptr);
    ASSERT_NE(rt->GetSurface(), nullptr);
    EXPECT_EQ(rt->GetDepthSurface(), nullptr);
    // The target has no device pointer after a failed creation, so its destructor must release the
    // texture and surface without giving back a device reference it does not hold.
    EXPECT_EQ(rt->GetDevice(), nullptr);
    EXPECT_GT(Counts().device, counts_.device) << "the texture holds the device";
    delete rt;
    EXPECT_EQ(Counts(), counts_);
}

// Each reported call of Begin and End, made to fail once on a SpyDevice.
struct FailingCall {
    const char* call;
    // Begin makes the first SetRenderTarget, SetDepthStencilSurface and SetViewport, and End the
    // second, so 1 fails the binding and 2 the restoring.
    int occurrence; // counted from the target's creation
    int slot;
    // Code 0 in the SetDepthStencilSurface row makes Begin bind a null depth surface, so that a
    // failure of that variant is covered too.
    int formatZ;
    HRESULT begin; // what Begin returns
    // Null means that no trace line from the target's source is expected.
    const char* text;
};

// Adds nothing to the fixture; it gives the failure tests a suite name of their own.
class RenderTargetFailure : public RenderTarget {};

TEST_P(RenderTargetFailure, EveryFailureIsReportedWithItsTextAndTheBracketStillEnds) {
    const FailingCall cases[] = {
        // Saving only reports.
        {"GetRenderTarget", 1, 0, 6, S_OK,
         "m_pd3dDevice->GetRenderTarget( mrt, &g_apOriginalRenderTarget[mrt] )"},
        {"GetDepthStencilSurface", 1, 0, 6, S_OK,
         "m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer )"},
        {"GetViewport", 1, 0, 6, S_OK, "m_pd3dDevice->GetViewport(&g_aViewport[mrt])"},
        // Binding returns the code.
        {"SetRenderTarget", 1, 0, 6, E_FAIL, "m_pd3dDevice->SetRenderTarget( mrt, m_pSurface )"},
        {"SetRenderTarget", 1, 2, 6, E_FAIL, "m_pd3dDevice->SetRenderTarget( mrt, m_pSurface )"},
        {"SetDepthStencilSurface", 1, 0, 0, E_FAIL, "m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ )"},
        {"BeginScene", 1, 0, 6, E_FAIL, "m_pd3dDevice->BeginScene()"},
        {"SetViewport", 1, 0, 6, E_FAIL, "m_pd3dDevice->SetViewport(&m_Viewport)"},
        // Restoring only reports.
        {"SetRenderTarget", 2, 0, 6, S_OK,
         "m_pd3dDevice->SetRenderTarget( mrt, g_apOriginalRenderTarget[mrt] )"},
        {"SetDepthStencilSurface", 2, 0, 6, S_OK,
         "m_pd3dDevice->SetDepthStencilSurface( g_pOriginalZbuffer )"},
        {"SetViewport", 2, 0, 6, S_OK, "m_pd3dDevice->SetViewport(&g_aViewport[mrt])"},
        {"SetRenderTarget", 2, 3, 6, S_OK, "m_pd3dDevice->SetRenderTarget( mrt, 0 )"},
        // The scene's end is not reported.
        {"EndScene", 1, 0, 6, S_OK, nullptr},
    };
    for (const FailingCall& c : cases) {
        const std::string what =
            std::string(c.call) + " #" + std::to_string(c.occurrence) + " at slot " + std::to_string(c.slot);
        // A new log and spy for each row keep an armed failure or a call count from carrying over
        // into the next.
        CallLog log;
        SpyDevice spy(&log, dev_);
        auto rt = Make(&spy, 512, 512, 2, c.formatZ);
        log.Clear();
        // Armed after the clear, so the occurrence counts from Begin. For SetRenderTarget with 2
        // at slot 0, Begin binds normally and returns S_OK, then the restoring call in End fails.
        log.Fail(c.call, c.occurrence);
        testing::internal::CaptureStderr();
        const HRESULT hr = rt->Begin(c.slot, 0);
        // A failed Begin has already undone its own steps and reset the slot, so End belongs to a
        // successful Begin alone.
        if (SUCCEEDED(hr))
            rt->End();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hr, c.begin) << what;
        EXPECT_EQ(rt->GetSlot(), -1) << what;
        const auto lines = TraceLinesOf(err, kFile);
        if (c.text) {
            EXPECT_EQ(CountTraceLines(err, kFile, c.text, CodeText("E_FAIL", E_FAIL)), 1) << what << ":\n"
                                                                                          << err;
        } else {
            EXPECT_EQ(lines.size(), 0u) << what << ":\n" << err;
        }
        // Whatever failed, no saved reference outlives the bracket.
        EXPECT_EQ(g_apOriginalRenderTarget[0], nullptr) << what;
        EXPECT_EQ(g_pOriginalZbuffer, nullptr) << what;
        // A failed restore is reported but not retried, so the device may still have the target
        // bound. The viewport is set after slot 0 because changing that slot resets it.
        dev_->SetRenderTarget(0, backBuffer_);
        for (DWORD i = 1; i < 4; ++i)
            dev_->SetRenderTarget(i, nullptr);
        dev_->SetDepthStencilSurface(depth_);
        dev_->SetViewport(&kSavedViewport);
        // When EndScene is the call made to fail, the real device may still have its scene open,
        // which would spoil the next row's BeginScene.
        if (SceneOpen())
            dev_->EndScene();
        rt.reset();
        EXPECT_EQ(Counts(), counts_) << what;
    }
}

TEST_P(RenderTargetFailure, AFailedBeginKeepsItsFlagsAndLeavesNoSceneOpen) {
    // Listed in the order Begin makes them, so each later entry leaves more steps to be undone.
    for (const char* call : {"SetRenderTarget", "SetDepthStencilSurface", "BeginScene", "SetViewport"}) {
        CallLog log;
        SpyDevice spy(&log, dev_);
        auto rt = Make(&spy, 512, 512, 2, 6);
        log.Clear();
        // Fails the first occurrence alone, so the same method succeeds when Begin calls it again
        // to put the old state back.
        log.Fail(call, 1);
        testing::internal::CaptureStderr();
        // Flags 2 leaves bit 0 clear, so depth is still bound and restored, yet it differs from
        // the 0 that End leaves behind, which makes the kept value visible.
        EXPECT_EQ(rt->Begin(0, 2), E_FAIL) << call;
        // Takes the expected trace lines out of the test output; their text is checked in the test
        // above.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rt->GetSlot(), -1) << call;
        EXPECT_EQ(rt->GetFlags(), 2u) << call;
        // Checked while the target still exists, so the restored state is the work of Begin and
        // not of the destructor.
        ExpectRestored(call);
        rt.reset();
        EXPECT_EQ(Counts(), counts_) << call;
    }
}

TEST_P(RenderTargetFailure, BeginInsideAnOpenSceneFailsWithTheDevicesCode) {
    auto rt = Make(dev_, 512, 512, 2, 6);
    // Direct3D 9 scenes do not nest, so here the real device refuses. Its code differs from the
    // E_FAIL injected elsewhere, which shows that Begin passes the code through.
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    testing::internal::CaptureStderr();
    const HRESULT hr = rt->Begin(0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_EQ(CountTraceLines(err, kFile, "m_pd3dDevice->BeginScene()",
                              CodeText("D3DERR_INVALIDCALL", D3DERR_INVALIDCALL)),
              1)
        << err;
    // Success here proves that the failed Begin left the caller's own scene open. It must also
    // come before ExpectRestored, which requires that no scene is open.
    EXPECT_EQ(dev_->EndScene(), D3D_OK);
    ExpectRestored("after the failed Begin");
}

// Both device types are instantiated everywhere; SetUp skips a type that the Direct3D object does
// not list.
INSTANTIATE_TEST_SUITE_P(Devices, RenderTarget, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);
// Instantiating the base suite does not cover a derived one, so without this line the failure
// tests would not run.
INSTANTIATE_TEST_SUITE_P(Devices, RenderTargetFailure, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

} // namespace
