// The screen-space rectangles: the back-buffer quad for a few sizes (exact
// values and vertex order), the two fixed 512 x 512 quads, and the drawing of
// the back-buffer quad once per pass with every failing step reported by its
// exact text while the rest still runs.
#include "filter/quads.h"

#include "app/globals.h"
#include "support/spy_device.h"
#include "support/spy_effect.h"
#include "support/trace_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using testsupport::CallLog;
using testsupport::CodeText;
using testsupport::CountTraceLines;
using testsupport::SpyDevice;
using testsupport::SpyEffect;
using testsupport::TraceLinesOf;

// Expected values of one vertex, in the order the tables below write them: position, then texture
// coordinates. All are whole or half numbers, which a float holds exactly, so the checks can use
// plain equality.
struct Corner {
    float x, y, z, rhw, u, v;
};

// Taking both arrays by reference to exactly four elements means a table of another length does
// not compile. The checks are non-fatal, so one run shows every wrong field, labelled with `what`
// and the vertex index.
void ExpectQuad(const VERTEX (&quad)[4], const Corner (&want)[4], const char* what) {
    for (int i = 0; i < 4; ++i) {
        const VERTEX& q = quad[i];
        const Corner& w = want[i];
        EXPECT_EQ(q.p.x, w.x) << what << " vertex " << i;
        EXPECT_EQ(q.p.y, w.y) << what << " vertex " << i;
        EXPECT_EQ(q.p.z, w.z) << what << " vertex " << i;
        EXPECT_EQ(q.p.w, w.rhw) << what << " vertex " << i;
        EXPECT_EQ(q.t.x, w.u) << what << " vertex " << i;
        EXPECT_EQ(q.t.y, w.v) << what << " vertex " << i;
    }
}

const Corner kFilterQuad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                               {511.5f, -0.5f, 0, 1, 1, 0},
                               {511.5f, 511.5f, 0, 1, 1, 1},
                               {-0.5f, 511.5f, 0, 1, 0, 1}};

D3DSURFACE_DESC BackBuffer(UINT width, UINT height) {
    // Value-initialised, so the fields not set below are zero.
    D3DSURFACE_DESC desc{};
    desc.Format = D3DFMT_X8R8G8B8;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

TEST(ScreenQuads, VertexRecordIsSixFloatsWithPositionAndOneTextureCoordinate) {
    // Four position floats and two texture floats make 6 * 4 = 24 bytes, so the texture coordinate
    // starts at byte 16. The draw test expects the same 24 as its stride.
    EXPECT_EQ(sizeof(VERTEX), 24u);
    EXPECT_EQ(offsetof(VERTEX, p), 0u);
    EXPECT_EQ(offsetof(VERTEX, t), 16u);
    EXPECT_EQ(DWORD{VERTEX::FVF}, 0x104u); // a copy: the constant has no out-of-class definition
}

TEST(ScreenQuads, BackBufferQuadTopRightBottomRightTopLeftBottomLeft) {
    // Each far edge is the size less 0.5: for 1 x 3, x ends at 0.5 and y at 2.5. The sizes with
    // unequal sides show up a swap of width and height.
    const struct {
        UINT width, height;
        Corner want[4];
    } cases[] = {
        {800,
         600,
         {{799.5f, -0.5f, 0, 1, 1, 0},
          {799.5f, 599.5f, 0, 1, 1, 1},
          {-0.5f, -0.5f, 0, 1, 0, 0},
          {-0.5f, 599.5f, 0, 1, 0, 1}}},
        {1024,
         768,
         {{1023.5f, -0.5f, 0, 1, 1, 0},
          {1023.5f, 767.5f, 0, 1, 1, 1},
          {-0.5f, -0.5f, 0, 1, 0, 0},
          {-0.5f, 767.5f, 0, 1, 0, 1}}},
        {512,
         512,
         {{511.5f, -0.5f, 0, 1, 1, 0},
          {511.5f, 511.5f, 0, 1, 1, 1},
          {-0.5f, -0.5f, 0, 1, 0, 0},
          {-0.5f, 511.5f, 0, 1, 0, 1}}},
        {1,
         3,
         {{0.5f, -0.5f, 0, 1, 1, 0},
          {0.5f, 2.5f, 0, 1, 1, 1},
          {-0.5f, -0.5f, 0, 1, 0, 0},
          {-0.5f, 2.5f, 0, 1, 0, 1}}},
    };
    for (const auto& c : cases) {
        // The fill turns each float into about 3.4e38, so a field the setup skips fails the check
        // instead of passing on a value left by the case before, such as z = 0.
        std::memset(g_Vertex, 0x7F, sizeof g_Vertex); // every field rewritten
        const D3DSURFACE_DESC desc = BackBuffer(c.width, c.height);
        SetupScreenQuad(&desc);
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        ExpectQuad(g_Vertex, c.want, what.c_str());
        // The filter quads never move.
        ExpectQuad(g_VertexGaussX, kFilterQuad, "g_VertexGaussX");
        ExpectQuad(g_VertexGaussY, kFilterQuad, "g_VertexGaussY");
    }
    // Both quads hold equal values, so only their addresses can show that they are two separate
    // arrays.
    EXPECT_NE(static_cast<const void*>(g_VertexGaussX), static_cast<const void*>(g_VertexGaussY));
}

class FullScreenQuad : public testing::Test {
  protected:
    void SetUp() override {
        // Keeps a failing step from opening a message box, which would hold up an unattended run.
        DXUTSetShowMsgBoxOnError(false);
        g_pEffect = &effect_;
        const D3DSURFACE_DESC desc = BackBuffer(800, 600);
        SetupScreenQuad(&desc);
    }
    // The global points at a member of this fixture, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { g_pEffect = nullptr; }

    // Draws with technique handle kTech; returns what went to standard error.
    std::string Draw() {
        // Capturing starts right before the draw and ends right after it, so the returned text
        // holds nothing from the setup.
        testing::internal::CaptureStderr();
        DrawFullScreenQuad(&device_, kTech);
        return testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> Calls() const {
        return log_.Only(
            {"SetTechnique", "SetFVF", "Begin", "BeginPass", "DrawPrimitiveUP", "EndPass", "End"});
    }

    // D3DXHANDLE is a character pointer, so comparing handles compares addresses: the test sees
    // whether this very handle was passed on.
    static constexpr D3DXHANDLE kTech = "TechFinal";
    // Declared before the two spies because both are given its address; members are destroyed in
    // reverse order, so the log also outlives them.
    CallLog log_;
    SpyDevice device_{&log_};
    SpyEffect effect_{&log_};
};

TEST_F(FullScreenQuad, OneDrawPerPassEachInsideItsOwnPassBracket) {
    effect_.passes = 2;
    EXPECT_EQ(Draw(), "");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"SetTechnique", "SetFVF", "Begin", "BeginPass", "DrawPrimitiveUP",
                                        "EndPass", "BeginPass", "DrawPrimitiveUP", "EndPass", "End"}));
    EXPECT_EQ(effect_.techniques, (std::vector<D3DXHANDLE>{kTech}));
    EXPECT_EQ(effect_.beginFlags, (std::vector<DWORD>{0}));
    EXPECT_EQ(effect_.passIndices, (std::vector<UINT>{0, 1}));
    ASSERT_EQ(device_.draws.size(), 2u);
    for (const auto& d : device_.draws) {
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        // A strip of 2 triangles uses 2 + 2 = 4 vertices, the whole of g_Vertex.
        EXPECT_EQ(d.count, 2u);
        // Compares the address, so drawing from a copy with equal contents would fail too.
        EXPECT_EQ(d.data, static_cast<const void*>(g_Vertex));
        EXPECT_EQ(d.stride, 24u);
    }
}

TEST_F(FullScreenQuad, ZeroPassesDrawNothingButBeginAndEndStillRun) {
    effect_.passes = 0;
    EXPECT_EQ(Draw(), "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTechnique", "SetFVF", "Begin", "End"}));
    EXPECT_TRUE(device_.draws.empty());
}

TEST_F(FullScreenQuad, EachFailingStepIsReportedAndTheRestStillRuns) {
    const std::vector<std::string> all = {"SetTechnique",    "SetFVF",  "Begin", "BeginPass",
                                          "DrawPrimitiveUP", "EndPass", "End"};
    const struct {
        const char* call;
        // The source text of the failing expression as the trace prints it; rewording that call in
        // filter/quads.cpp means changing it here as well.
        const char* text;
        std::vector<std::string> calls;
    } cases[] = {
        {"SetTechnique", "g_pEffect->SetTechnique(hTech)", all},
        {"SetFVF", "pd3dDevice->SetFVF(VERTEX::FVF)", all},
        // The pass count stays 0: no pass, but the technique is still ended.
        {"Begin", "g_pEffect->Begin(&cPasses, 0)", {"SetTechnique", "SetFVF", "Begin", "End"}},
        {"BeginPass", "g_pEffect->BeginPass(iPass)", all},
        {"DrawPrimitiveUP", "pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_Vertex, sizeof(VERTEX))",
         all},
        {"EndPass", "g_pEffect->EndPass()", all},
        {"End", "g_pEffect->End()", all},
    };
    for (const auto& c : cases) {
        // Each case expects exactly one report, so the failure and the calls of the case before
        // must not carry over.
        log_.Clear();
        log_.Fail(c.call);
        const std::string err = Draw();
        EXPECT_EQ(CountTraceLines(err, "filter/quads.cpp", c.text, CodeText("E_FAIL", E_FAIL)), 1)
            << c.call << " failing; standard error:\n"
            << err;
        // Together with the count above, this shows that the expected line is the only one
        // reported from that file.
        EXPECT_EQ(TraceLinesOf(err, "filter/quads.cpp").size(), 1u) << err;
        // The failing call itself is in the expected list too, since it is made and logged before
        // it reports failure.
        EXPECT_EQ(Calls(), c.calls) << c.call << " failing";
    }
}

} // namespace
