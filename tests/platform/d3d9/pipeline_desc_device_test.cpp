// The device hands every draw a pipeline description that follows the render,
// texture-stage and sampler states and the textures set before it (and their
// defaults after a reset), and decodes them again only after one of them
// changed; and the fixed-function transform that follows SetTransform.
#include "device_fixture.h"

#include <memory>
#include <vector>

namespace d3d9test {
namespace {

// Keeps the description of every draw; images, buffers and the rest are stubs.
class RecordingBackend final : public d3d9::Backend {
  public:
    // Copies, so each entry keeps what its draw was given even if the description behind the
    // pointer is filled anew later. A draw without a description adds nothing here.
    std::vector<d3d9::PipelineDesc> descs;
    // One entry per draw, null included. When its size equals that of descs, no draw came without
    // a description and index i in descs is draw i.
    std::vector<const d3d9::PipelineDesc*> pointers;
    // Filled only by draws that carry transforms, so check its size before taking an index as a
    // draw number.
    std::vector<D3DMATRIX> transforms; // the world-view-projection product of each draw

    const std::string& Error() const override { return error_; }
    const d3d9::AdapterInfo& Adapter() const override { return adapter_; }
    // Images, buffers, shaders and timestamps share one counter. It is raised before use, so the
    // first id is 1 and no two resources get the same one.
    d3d9::ImageId CreateImage(const d3d9::ImageDesc&) override { return ++ids_; }
    void DestroyImage(d3d9::ImageId) override {}
    bool WriteImage(d3d9::ImageId, UINT, const RECT&, const void*, UINT) override { return true; }
    bool ReadImage(d3d9::ImageId, UINT, const RECT&, void*, UINT) override { return true; }
    void GenerateMipmaps(d3d9::ImageId) override {}
    d3d9::BufferId CreateBuffer(UINT, bool) override { return ++ids_; }
    void DestroyBuffer(d3d9::BufferId) override {}
    bool WriteBuffer(d3d9::BufferId, UINT, const void*, UINT, bool) override { return true; }
    d3d9::ShaderId CreateShader(const d3d9::shader::Program&) override { return ++ids_; }
    void DestroyShader(d3d9::ShaderId) override {}
    void Clear(const d3d9::TargetSet&, const d3d9::ClearRequest&) override {}
    bool Draw(const d3d9::PipelineState& p, const d3d9::DrawRequest&) override {
        pointers.push_back(p.desc);
        if (p.desc)
            descs.push_back(*p.desc);
        if (p.transforms)
            transforms.push_back(p.transforms->worldViewProjection);
        return true;
    }
    bool Copy(const d3d9::SurfaceRef&, const RECT&, const d3d9::SurfaceRef&, const RECT&,
              D3DTEXTUREFILTERTYPE) override {
        return true;
    }
    bool Present(const d3d9::SurfaceRef&, const RECT*, const RECT*) override { return true; }
    void SetPresentInterval(int) override {}
    d3d9::TimestampId CreateTimestamp() override { return ++ids_; }
    void DestroyTimestamp(d3d9::TimestampId) override {}
    void WriteTimestamp(d3d9::TimestampId) override {}
    // Reports a result at once, whatever the flag, so a caller has nothing to wait for.
    bool ReadTimestamp(d3d9::TimestampId, bool, std::uint64_t* ticks) override {
        *ticks = 0;
        return true;
    }
    std::uint64_t TimestampFrequency() const override { return 1000u; }

  private:
    std::string error_;
    d3d9::AdapterInfo adapter_;
    std::uint32_t ids_ = 0;
};

class PipelineDescOfDraws : public OwnBackendDevice<RecordingBackend, 16> {
  protected:
    // Draws one triangle in a scene of its own, which leaves state changes and Reset between calls
    // outside any scene. The vertex format is set each time because Reset clears it. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void Draw() {
        const ColoredVertex v[3] = {{0, 0, 0, 1, 0}, {8, 0, 0, 1, 0}, {0, 8, 0, 1, 0}};
        ASSERT_EQ(device_->SetFVF(ColoredVertex::kFvf), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }
};

TEST_F(PipelineDescOfDraws, FollowsRenderAndSamplerStatesAndReset) {
    Draw();
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    Draw();
    // No texture is bound to stage 5; the description must carry its sampler state all the same.
    ASSERT_EQ(device_->SetSamplerState(5, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    Draw();
    ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
    Draw();
    const auto& d = backend_->descs;
    // ASSERT rather than EXPECT, since the lines below index up to d[3].
    ASSERT_EQ(d.size(), 4u);
    ASSERT_EQ(backend_->pointers.size(), 4u);
    // Counter-clockwise culling is the Direct3D 9 default, so draw 0 shows the state before any
    // call.
    EXPECT_EQ(d[0].raster.cull, d3d9::CullMode::CounterClockwise);
    EXPECT_EQ(d[1].raster.cull, d3d9::CullMode::Clockwise);
    // Draw 1 came before the sampler change and must still show the default, wrap.
    EXPECT_EQ(d[1].samplers[5].addressV, d3d9::TextureAddress::Wrap);
    EXPECT_EQ(d[2].samplers[5].addressV, d3d9::TextureAddress::Clamp);
    EXPECT_EQ(d[3], d[0]); // the defaults again
}

TEST_F(PipelineDescOfDraws, DecodesOnlyAfterARenderOrSamplerStateChange) {
    Draw();
    // Counts below are relative to this one, so decodes made before or during the first draw do
    // not matter.
    const std::uint64_t first = device_->PipelineDecodes();
    EXPECT_GE(first, 1u);
    Draw();
    // Other state (a transform, the vertex format) changes nothing the description holds.
    D3DMATRIX m = Identity();
    ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &m), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first);
    // Two changes before one draw cost a single decode, and the second draw reuses it: first + 1,
    // not + 2 or + 3.
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
    Draw();
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 1);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 2);
    // Set before the previous decode, so this also shows that the sampler change kept the earlier
    // render state.
    EXPECT_EQ(backend_->descs.back().depthStencil.depthFunc, d3d9::CompareFunc::Greater);
    EXPECT_EQ(backend_->descs.back().samplers[0].min, d3d9::TextureFilter::Linear);
}

TEST_F(PipelineDescOfDraws, FollowsTextureStagesTexturesAndTransforms) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DTexture9* other = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // Same size, format and pool as the first texture, so swapping them changes only which object
    // is bound.
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
    Draw();
    const std::uint64_t first = device_->PipelineDecodes();
    // Changes to two different stages, again decoded once by the next draw.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, D3DTSS_CONSTANT, 0xFF0000FFu), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 1);
    // The stage goes from no texture to one, which the description records, hence another decode.
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 2);
    // Another texture where one was: the stages read the same, nothing to decode.
    ASSERT_EQ(device_->SetTexture(0, other), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 2);
    // Unbinding accounts for the third decode; the view transform set next adds none. It also
    // makes the device let go of the texture before the Release checks at the end.
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    D3DMATRIX move = Identity();
    // _41 is the x translation. World and projection are still identity, so the product of the
    // last draw has 2 there too.
    move._41 = 2.0f;
    ASSERT_EQ(device_->SetTransform(D3DTS_VIEW, &move), D3D_OK);
    Draw();
    EXPECT_EQ(device_->PipelineDecodes(), first + 3);

    const auto& d = backend_->descs;
    ASSERT_EQ(d.size(), 5u);
    ASSERT_EQ(backend_->transforms.size(), 5u);
    EXPECT_EQ(d[0].textureStages.stage[0].colorArg[1], static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_FALSE(d[0].textureStages.stage[0].texture);
    EXPECT_EQ(d[1].textureStages.stage[0].colorArg[1], static_cast<DWORD>(D3DTA_TFACTOR));
    // The D3DCOLOR 0xFF0000FF is alpha FF, red 00, green 00, blue FF; stored as red, green, blue,
    // alpha from 0 to 1 it gives 0, 0, 1, 1.
    EXPECT_EQ(d[1].textureStages.constant[1], (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(d[1].textureStages.stage[0].texture);
    EXPECT_TRUE(d[2].textureStages.stage[0].texture);
    EXPECT_TRUE(d[3].textureStages.stage[0].texture);
    EXPECT_FALSE(d[4].textureStages.stage[0].texture);
    // Draws 0 to 3 came before the view was set.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(backend_->transforms[i]._41, 0.0f) << "draw " << i;
    EXPECT_EQ(backend_->transforms[4]._41, 2.0f);
    // A count of 0 shows that the device kept no reference to either texture after the swap and
    // the unbinding.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

} // namespace
} // namespace d3d9test
