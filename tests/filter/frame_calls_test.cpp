// The program's frame watched call by call: its callbacks run on an offscreen
// device (HAL, and REF where it is listed) through a spy that sees every
// device call and notes, at each clear and draw, the bound colour target and
// what the device and the program's effect hold at that moment.
//
// - The scene: exactly two draws into the scene target, the object's mesh
//   first, then the room's, each with its own texture in "MeshTexture", its
//   own world matrix in "mWorld" and world * view * projection in
//   "mWorldViewProjection" (built here from the angle and the camera's start).
// - Failures: one per row of a table, injected into one frame (a refused
//   device call, a technique without passes, a target without a texture);
//   each row states the frame's clears and draws, what is reported, how many
//   scenes are begun and ended, the depth surface the back buffer is drawn
//   with, and what each target holds afterwards (each is filled with its own
//   marker colour first, so a skipped stage and what follows from its old
//   content show).
#include "cpu_filter.h"
#include "program_frame.h"

#include "support/spy_device.h"
#include "support/trace_lines.h"

#include "platform/d3dx/d3dx9math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace filtertest;
using testsupport::CallLog;
using testsupport::CountTraceLines;
using testsupport::SpyDevice;
using testsupport::TraceLinesOf;

// A spy that notes every clear and draw with the state it meets, every
// BeginScene with the bound targets, and can refuse the n-th creation of a
// render-target texture.
class FrameSpy : public SpyDevice {
  public:
    FrameSpy(CallLog* log, IDirect3DDevice9* real) : SpyDevice(log, real) {}

    struct Event {
        std::string call;
        IDirect3DSurface9* target = nullptr; // identities only: no reference is kept
        IDirect3DVertexBuffer9* stream = nullptr;
        IDirect3DBaseTexture9* stage0 = nullptr;
        IDirect3DBaseTexture9* meshTexture = nullptr; // the effect's "MeshTexture"
        std::string technique;                        // the effect's current technique
        D3DXMATRIX world{}, worldViewProjection{};    // the effect's "mWorld", "mWorldViewProjection"
        D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
        const void* data = nullptr;
        UINT stride = 0;
    };
    std::vector<Event> events;
    struct SceneBegin {
        IDirect3DSurface9* target;
        IDirect3DSurface9* depth;
        HRESULT hr;
    };
    std::vector<SceneBegin> sceneBegins;
    int sceneEnds = 0;
    int failTargetTexture = 0; // 1-based among render-target textures; 0: none

    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                          IDirect3DTexture9** pp, HANDLE* shared) override {
        if ((usage & D3DUSAGE_RENDERTARGET) && ++targetTextures_ == failTargetTexture)
            return E_OUTOFMEMORY;
        return SpyDevice::CreateTexture(w, h, levels, usage, f, pool, pp, shared);
    }
    HRESULT BeginScene() override {
        sceneBegins.push_back({Bound(), Depth(), S_OK});
        sceneBegins.back().hr = SpyDevice::BeginScene();
        return sceneBegins.back().hr;
    }
    HRESULT EndScene() override {
        const HRESULT hr = SpyDevice::EndScene();
        sceneEnds += SUCCEEDED(hr) ? 1 : 0;
        return hr;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR c, float z,
                  DWORD stencil) override {
        Note("Clear");
        return SpyDevice::Clear(count, rects, flags, c, z, stencil);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT count) override {
        Note("DrawPrimitive", t);
        return SpyDevice::DrawPrimitive(t, start, count);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT count) override {
        Note("DrawIndexedPrimitive", t);
        return SpyDevice::DrawIndexedPrimitive(t, base, minIndex, numVertices, startIndex, count);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride) override {
        Note("DrawPrimitiveUP", t, data, stride);
        return SpyDevice::DrawPrimitiveUP(t, count, data, stride);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE t, UINT minIndex, UINT numVertices, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                   UINT stride) override {
        Note("DrawIndexedPrimitiveUP", t, data, stride);
        return SpyDevice::DrawIndexedPrimitiveUP(t, minIndex, numVertices, count, indices, indexFormat, data,
                                                 stride);
    }

  private:
    IDirect3DSurface9* Bound() const {
        IDirect3DSurface9* s = nullptr;
        if (SUCCEEDED(Real()->GetRenderTarget(0, &s)) && s)
            s->Release();
        return s;
    }
    IDirect3DSurface9* Depth() const {
        IDirect3DSurface9* s = nullptr;
        if (SUCCEEDED(Real()->GetDepthStencilSurface(&s)) && s)
            s->Release();
        return s;
    }
    void Note(const char* call, D3DPRIMITIVETYPE type = D3DPT_POINTLIST, const void* data = nullptr,
              UINT stride = 0) {
        Event e;
        e.call = call;
        e.type = type;
        e.data = data;
        e.stride = stride;
        e.target = Bound();
        UINT offset = 0, streamStride = 0;
        if (SUCCEEDED(Real()->GetStreamSource(0, &e.stream, &offset, &streamStride)) && e.stream)
            e.stream->Release();
        if (SUCCEEDED(Real()->GetTexture(0, &e.stage0)) && e.stage0)
            e.stage0->Release();
        if (g_pEffect) {
            D3DXTECHNIQUE_DESC tech{};
            if (SUCCEEDED(g_pEffect->GetTechniqueDesc(g_pEffect->GetCurrentTechnique(), &tech)) && tech.Name)
                e.technique = tech.Name;
            if (SUCCEEDED(g_pEffect->GetTexture(g_pEffect->GetParameterByName(nullptr, "MeshTexture"),
                                                &e.meshTexture)) &&
                e.meshTexture)
                e.meshTexture->Release();
            g_pEffect->GetMatrix(g_pEffect->GetParameterByName(nullptr, "mWorld"), &e.world);
            g_pEffect->GetMatrix(g_pEffect->GetParameterByName(nullptr, "mWorldViewProjection"),
                                 &e.worldViewProjection);
        }
        events.push_back(e);
    }

    int targetTextures_ = 0;
};

// The program's device objects made through a FrameSpy over a fresh
// offscreen device, with its media taken from `media`.
class ProgramOnSpy {
  public:
    ProgramOnSpy() = default;
    ProgramOnSpy(const ProgramOnSpy&) = delete;
    ProgramOnSpy& operator=(const ProgramOnSpy&) = delete;
    ~ProgramOnSpy() {
        if (made_) {
            LoseAndDestroy();
            EXPECT_EQ(CountOf(Real()), baseline_) << "the program still holds the device";
        }
        spy_.reset();
        cwd_.reset();
    }

    // Creates the device and runs the created and reset callbacks through the
    // spy; what they report goes to `err`.
    HRESULT Make(D3DDEVTYPE type, const std::filesystem::path& media, int failTargetTexture,
                 std::string* err) {
        cwd_.emplace(media);
        const DeviceOptions options = DeviceOptions::LikeTheFramework(type, 512, 512, L"filter test");
        if (const HRESULT hr = device_.OpenDevice(options); FAILED(hr))
            return hr;
        spy_ = std::make_unique<FrameSpy>(&log, device_.device);
        spy_->failTargetTexture = failTargetTexture;
        baseline_ = CountOf(Real());
        testing::internal::CaptureStderr();
        const HRESULT hr = CreateAndReset(spy_.get(), device_.BackBufferDesc());
        *err = testing::internal::GetCapturedStderr();
        made_ = true;
        return hr;
    }

    IDirect3DDevice9* Real() const { return device_.device; }
    FrameSpy& Spy() const { return *spy_; }
    IDirect3DSurface9* BackBuffer() const {
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            back->Release();
        return back;
    }
    IDirect3DSurface9* DepthSurface() const {
        IDirect3DSurface9* depth = nullptr;
        if (SUCCEEDED(Real()->GetDepthStencilSurface(&depth)))
            depth->Release();
        return depth;
    }

    // Which of the program's targets `surface` is.
    std::string TargetName(IDirect3DSurface9* surface) const {
        if (surface && g_pRT_FullScreen && surface == g_pRT_FullScreen->GetSurface())
            return "scene";
        if (surface && g_pRT_GaussX && surface == g_pRT_GaussX->GetSurface())
            return "gaussx";
        if (surface && g_pRT_Blur && surface == g_pRT_Blur->GetSurface())
            return "blur";
        if (surface && surface == BackBuffer())
            return "back";
        return "other";
    }

    // One label per clear and draw: "<target>:clear"; "<target>:<technique>"
    // for a draw of a mesh or of one of the program's rectangles;
    // "back:thumb<i>" for another fan of VERTEX records showing target i's
    // texture; and one "<target>:overlay" for each run of other draws (panels, text).
    std::vector<std::string> Labels() const {
        const std::array<IDirect3DBaseTexture9*, 3> targets = {
            g_pRT_FullScreen->GetTexture(), g_pRT_GaussX->GetTexture(), g_pRT_Blur->GetTexture()};
        IDirect3DVertexBuffer9* const meshes[] = {VertexBufferOf(g_pObjMesh), VertexBufferOf(g_pMapMesh)};
        const void* const quads[] = {g_Vertex, g_VertexGaussX, g_VertexGaussY};
        std::vector<std::string> labels;
        for (const FrameSpy::Event& e : spy_->events) {
            const std::string where = TargetName(e.target);
            const bool ofMesh = e.call == "DrawIndexedPrimitive" &&
                                std::find(std::begin(meshes), std::end(meshes), e.stream) != std::end(meshes);
            const bool ofQuad =
                e.data && std::find(std::begin(quads), std::end(quads), e.data) != std::end(quads);
            std::string label = where + ":overlay";
            if (e.call == "Clear")
                label = where + ":clear";
            else if (ofMesh || ofQuad)
                label = where + ":" + e.technique;
            else
                for (int i = 0; i < 3; ++i)
                    if (where == "back" && e.call == "DrawPrimitiveUP" && e.type == D3DPT_TRIANGLEFAN &&
                        e.stride == sizeof(VERTEX) && targets[i] && e.stage0 == targets[i])
                        label = "back:thumb" + std::to_string(i);
            if (label == where + ":overlay" && !labels.empty() && labels.back() == label)
                continue;
            labels.push_back(label);
        }
        return labels;
    }

    static IDirect3DVertexBuffer9* VertexBufferOf(ID3DXMesh* mesh) {
        IDirect3DVertexBuffer9* vb = nullptr;
        if (mesh && SUCCEEDED(mesh->GetVertexBuffer(&vb)) && vb)
            vb->Release();
        return vb;
    }

    CallLog log;

  private:
    OffscreenDevice device_;
    std::unique_ptr<FrameSpy> spy_;
    std::optional<WorkingDirectory> cwd_;
    ULONG baseline_ = 0;
    bool made_ = false;
};

class FrameCalls : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        savedAngle_ = g_fAngle;
    }
    void TearDown() override { g_fAngle = savedAngle_; }

    float savedAngle_ = 0.0f;
};

std::string MatrixText(const D3DXMATRIX& m) {
    std::string s;
    for (int r = 0; r < 4; ++r) {
        s += r ? " | " : "";
        for (int c = 0; c < 4; ++c)
            s += (c ? " " : "") + std::to_string(m.m[r][c]);
    }
    return s;
}

// Element by element within 1e-5 of the larger magnitude (at least 1).
testing::AssertionResult MatricesNear(const D3DXMATRIX& got, const D3DXMATRIX& want) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float scale = std::max({1.0f, std::fabs(got.m[r][c]), std::fabs(want.m[r][c])});
            if (std::fabs(got.m[r][c] - want.m[r][c]) > 1e-5f * scale)
                return testing::AssertionFailure() << "element " << r << "," << c << "\n    got  "
                                                   << MatrixText(got) << "\n    want " << MatrixText(want);
        }
    return testing::AssertionSuccess();
}

TEST_P(FrameCalls, TheObjectThenTheRoomEachWithItsOwnTextureAndMatrices) {
    ProgramOnSpy program;
    std::string err;
    ASSERT_EQ(program.Make(GetParam(), SourceDir(), 0, &err), S_OK) << err;

    // The camera's start: eye (0, 0, 4) looking at the origin, 50 degrees, aspect 1, planes 0.5 and 10.
    const D3DXVECTOR3 eye(0.0f, 0.0f, 4.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view, proj;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.87266463f, 1.0f, 0.5f, 10.0f);
    const D3DXMATRIX viewProj = view * proj;
    D3DXMATRIX scale, turn, move;
    const D3DXMATRIX roomWorld =
        *D3DXMatrixScaling(&scale, 3.5f, 3.5f, 3.5f) * *D3DXMatrixRotationY(&turn, -1.5707964f);

    const struct {
        const char* name;
        IDirect3DVertexBuffer9* mesh;
        IDirect3DBaseTexture9* texture;
    } meshes[] = {{"vesel.x", ProgramOnSpy::VertexBufferOf(g_pObjMesh), g_pObjMeshTexture},
                  {"room.x", ProgramOnSpy::VertexBufferOf(g_pMapMesh), g_pMapMeshTexture}};
    auto meshName = [&](IDirect3DVertexBuffer9* vb) -> std::string {
        for (const auto& m : meshes)
            if (vb == m.mesh)
                return m.name;
        return "an unknown vertex buffer";
    };
    auto textureName = [](IDirect3DBaseTexture9* t) -> std::string {
        return t == g_pObjMeshTexture   ? "vesel.bmp"
               : t == g_pMapMeshTexture ? "room.bmp"
               : t                      ? "another texture"
                                        : "none";
    };
    ASSERT_NE(meshes[0].mesh, meshes[1].mesh);
    ASSERT_NE(meshes[0].texture, meshes[1].texture);

    for (const float angle : {0.0f, 1.0f, 4.0f}) {
        g_fAngle = angle;
        program.Spy().events.clear();
        testing::internal::CaptureStderr();
        RenderOneFrame(&program.Spy(), 0.0f);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(TraceLinesOf(err, "filter/scene.cpp").size(), 0u) << err;

        const D3DXMATRIX objWorld =
            *D3DXMatrixRotationY(&turn, angle) * *D3DXMatrixTranslation(&move, 0, 0, -0.5f);
        const D3DXMATRIX worlds[] = {objWorld, roomWorld};
        std::vector<FrameSpy::Event> draws;
        for (const FrameSpy::Event& e : program.Spy().events)
            if (e.call != "Clear" && program.TargetName(e.target) == "scene")
                draws.push_back(e);
        ASSERT_EQ(draws.size(), 2u) << "draws into the scene target at angle " << angle;
        for (size_t i = 0; i < 2; ++i) {
            const std::string what =
                std::string("draw ") + std::to_string(i) + " at angle " + std::to_string(angle);
            EXPECT_EQ(meshName(draws[i].stream), meshes[i].name) << what << ": the mesh drawn";
            EXPECT_EQ(textureName(draws[i].meshTexture), textureName(meshes[i].texture))
                << what << " (" << meshName(draws[i].stream) << "): \"MeshTexture\"";
            EXPECT_EQ(draws[i].technique, "TechScene") << what;
            EXPECT_TRUE(MatricesNear(draws[i].world, worlds[i])) << what << ": \"mWorld\"";
            EXPECT_TRUE(MatricesNear(draws[i].worldViewProjection, worlds[i] * viewProj))
                << what << ": \"mWorldViewProjection\"";
        }
    }
}

// --- One failure per frame ---------------------------------------------------

constexpr D3DCOLOR kMarkers[3] = {0xFF204060, 0xFF602040, 0xFF406020}; // scene, horizontal, vertical target
constexpr int kFresh = -1;                                             // drawn this frame
constexpr int kAbsent = -2;                                            // no surface to look at
constexpr float kMarkerTolerance = 2.0f / 1024;                        // a 16-bit float target

Rgba MarkerColour(int i) {
    const D3DCOLOR c = kMarkers[i];
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f};
}

// main.fx with the passes of one technique taken out.
std::string WithoutPasses(const std::string& fx, const std::string& technique) {
    return std::regex_replace(
        fx, std::regex("technique " + technique + "\\s*\\{\\s*pass P0\\s*\\{[^}]*\\}\\s*\\}"),
        "technique " + technique + "\n{\n}");
}

struct Report {
    const char* file;
    const char* text;
};

TEST_P(FrameCalls, EachFailureSkipsItsStageAndTheFrameGoesOnWithWhatTheTargetsHold) {
    const std::vector<std::string> all = {
        "scene:clear",    "scene:TechScene", "scene:TechScene", "gaussx:TechGaussX", "blur:TechGaussY",
        "back:TechFinal", "back:thumb0",     "back:thumb1",     "back:thumb2",       "back:overlay"};
    auto without = [&](std::initializer_list<const char*> gone) {
        std::vector<std::string> v;
        for (const std::string& l : all)
            if (std::find(gone.begin(), gone.end(), l) == gone.end())
                v.push_back(l);
        return v;
    };
    const std::vector<std::string> offscreenOnly(all.begin(), all.begin() + 5);
    const struct {
        const char* name;
        const char* refuse;          // a device call refused during the frame...
        int nth;                     // ...the n-th time (1-based)
        const char* passless;        // a technique of main.fx left without passes
        int failTargetTexture;       // the n-th render-target texture of the reset not made
        std::vector<Report> reports; // every report of the frame
        std::vector<std::string> labels;
        int scenes;                 // begun and ended
        bool backDepth;             // the back buffer is drawn with its own depth surface
        std::array<int, 3> content; // per target: the marker it holds, or kFresh / kAbsent
    } cases[] = {
        // clang-format off
        // name; refused call, n-th; passless technique; failed target texture;
        // reports; labels; scenes; back-buffer depth; content of the three targets
        {"nothing fails", nullptr, 0, nullptr, 0,
         {}, all, 4, true, {kFresh, kFresh, kFresh}},
        // The stage is skipped, End included; the next ones filter the old scene.
        {"the scene target's Begin fails", "BeginScene", 1, nullptr, 0,
         {{"resources/rendertarget.cpp", "m_pd3dDevice->BeginScene()"}},
         without({"scene:clear", "scene:TechScene"}), 3, true, {0, 0, 0}},
        {"the horizontal target's Begin fails", "BeginScene", 2, nullptr, 0,
         {{"resources/rendertarget.cpp", "m_pd3dDevice->BeginScene()"}},
         without({"gaussx:TechGaussX"}), 3, true, {kFresh, 1, 1}},
        {"the vertical target's Begin fails", "BeginScene", 3, nullptr, 0,
         {{"resources/rendertarget.cpp", "m_pd3dDevice->BeginScene()"}},
         without({"blur:TechGaussY"}), 3, true, {kFresh, kFresh, 2}},
        // The binding of the original depth surface becomes a binding of none.
        {"the depth-surface query fails", "GetDepthStencilSurface", 1, nullptr, 0,
         {{"filter/frame.cpp", "pd3dDevice->GetDepthStencilSurface( &pOriginalZbuffer )"}},
         all, 4, false, {kFresh, kFresh, kFresh}},
        // Silent; nothing more is drawn and no scene is left open.
        {"the back buffer's BeginScene fails", "BeginScene", 4, nullptr, 0,
         {}, offscreenOnly, 3, true, {kFresh, kFresh, kFresh}},
        // Begun and ended, nothing drawn into: the target keeps what it had.
        {"TechGaussX has no pass", nullptr, 0, "TechGaussX", 0,
         {}, without({"gaussx:TechGaussX"}), 4, true, {kFresh, 1, 1}},
        {"TechGaussY has no pass", nullptr, 0, "TechGaussY", 0,
         {}, without({"blur:TechGaussY"}), 4, true, {kFresh, kFresh, 2}},
        // Its null texture ends the thumbnail row, before the vertical target's.
        {"the horizontal target has no texture", nullptr, 0, nullptr, 2,
         {}, without({"gaussx:TechGaussX", "back:thumb1", "back:thumb2"}), 3, true, {kFresh, kAbsent, kFresh}},
        // clang-format on
    };
    const char* const programFiles[] = {"filter/frame.cpp", "filter/scene.cpp", "filter/quads.cpp",
                                        "resources/rendertarget.cpp"};
    CRenderTarget** const targets[3] = {&g_pRT_FullScreen, &g_pRT_GaussX, &g_pRT_Blur};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaCopy media;
        if (c.passless) {
            const std::string fx = WithoutPasses(media.Read("main.fx"), c.passless);
            ASSERT_NE(fx, media.Read("main.fx"))
                << "no technique " << c.passless << " with one pass in main.fx";
            media.Replace("main.fx", fx);
        }
        ProgramOnSpy program;
        std::string err;
        ASSERT_EQ(program.Make(GetParam(), media.dir(), c.failTargetTexture, &err), S_OK) << err;
        for (int i = 0; i < 3; ++i) {
            if ((*targets[i])->GetSurface()) {
                ASSERT_EQ(program.Real()->ColorFill((*targets[i])->GetSurface(), nullptr, kMarkers[i]),
                          D3D_OK);
            }
        }
        IDirect3DSurface9* const depth = program.DepthSurface();
        ASSERT_NE(depth, nullptr);

        FrameSpy& spy = program.Spy();
        spy.events.clear();
        program.log.Clear();
        if (c.refuse)
            program.log.Fail(c.refuse, c.nth);
        testing::internal::CaptureStderr();
        RenderOneFrame(&spy, 0.0f);
        err = testing::internal::GetCapturedStderr();

        size_t reported = 0;
        for (const char* file : programFiles)
            reported += TraceLinesOf(err, file).size();
        EXPECT_EQ(reported, c.reports.size()) << "standard error:\n" << err;
        for (const Report& r : c.reports)
            EXPECT_EQ(CountTraceLines(err, r.file, r.text, "*"), 1) << r.file << ": " << r.text << "\n"
                                                                    << err;

        EXPECT_EQ(program.Labels(), c.labels);

        int begun = 0;
        for (const auto& b : spy.sceneBegins)
            begun += SUCCEEDED(b.hr) ? 1 : 0;
        EXPECT_EQ(begun, c.scenes) << "scenes begun";
        EXPECT_EQ(spy.sceneEnds, c.scenes) << "scenes ended";
        ASSERT_FALSE(spy.sceneBegins.empty());
        const FrameSpy::SceneBegin& last = spy.sceneBegins.back();
        EXPECT_EQ(program.TargetName(last.target), "back") << "the last scene begun";
        auto depthName = [&](IDirect3DSurface9* d) -> std::string {
            return d == depth ? "the back buffer's own" : d ? "another surface" : "none";
        };
        EXPECT_EQ(depthName(last.depth), depthName(c.backDepth ? depth : nullptr))
            << "the depth surface of the back buffer's scene";
        if (FAILED(last.hr)) {
            EXPECT_EQ(program.log.calls.back(), "BeginScene") << "a device call after the failed BeginScene";
        }

        for (int i = 0; i < 3; ++i) {
            IDirect3DSurface9* surface = (*targets[i])->GetSurface();
            const std::string what = "target " + std::to_string(i);
            if (c.content[i] == kAbsent) {
                EXPECT_EQ(surface, nullptr) << what;
                continue;
            }
            ASSERT_NE(surface, nullptr) << what;
            const Image got = ReadSurface(program.Real(), surface);
            if (c.content[i] == kFresh) {
                const Image marker(got.width, got.height, MarkerColour(i));
                int same = 0;
                for (size_t k = 0; k < got.texels.size(); ++k) {
                    bool close = true;
                    for (int ch = 0; ch < 3; ++ch)
                        close =
                            close && std::fabs(got.texels[k][ch] - marker.texels[k][ch]) <= kMarkerTolerance;
                    same += close ? 1 : 0;
                }
                EXPECT_LT(same, static_cast<int>(got.texels.size() / 2))
                    << what << " still shows its old content";
            } else {
                const Image want(got.width, got.height, MarkerColour(c.content[i]));
                EXPECT_TRUE(CompareImages(got, want, ImagePolicy::Rgb(kMarkerTolerance),
                                          std::string("failure_") + DeviceTypeName(GetParam()) + "_row" +
                                              std::to_string(&c - cases) + "_target" + std::to_string(i)))
                    << what << " should hold the marker of target " << c.content[i];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FrameCalls, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

} // namespace
