// Queries on both devices: which types CreateQuery makes, the Issue / GetData
// protocol (S_FALSE until the device has passed the issue, S_OK after, the
// answer kept), timestamps around draws in order with a sane frequency, the
// references a query holds; then the protocol against a backend that answers
// only after being flushed, and the rasteriser threads a device reports.
#include "device_fixture.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/ref/ref_backend.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

namespace d3d9test {
namespace {

// Polls with D3DGETDATA_FLUSH until the query answers S_OK; false when it
// answers anything else or keeps saying S_FALSE for far longer than any
// device here needs (a bound on polls, not a timing check).
template <class T> bool PollUntilAnswered(IDirect3DQuery9* query, T* data) {
    for (int poll = 0; poll < 2000000; ++poll) {
        // T picks the size passed along, so it has to match the query: std::uint64_t (8 bytes) for
        // a timestamp or a frequency, BOOL (4 bytes) for a disjoint query. A wrong T is answered
        // with D3DERR_INVALIDCALL and the helper returns false.
        const HRESULT hr = query->GetData(data, sizeof(T), D3DGETDATA_FLUSH);
        if (hr == S_OK)
            return true;
        // An error ends the polling at once. Only S_FALSE, meaning not yet, is worth another try.
        if (hr != S_FALSE)
            return false;
        // Lets other threads run between polls, since the work being waited for may be done by one
        // of them.
        std::this_thread::yield();
    }
    return false;
}

class Queries : public OnEachDeviceType<DeviceFixture> {
  protected:
    IDirect3DQuery9* Make(D3DQUERYTYPE type) {
        // The check is an EXPECT because GoogleTest's ASSERT macros need a function returning
        // void. After a failure the caller gets what CreateQuery left in the pointer, so tests
        // check it for null before use. The caller owns the one reference and must release it.
        IDirect3DQuery9* query = nullptr;
        EXPECT_EQ(device->CreateQuery(type, &query), D3D_OK) << d3d9::LastErrorText(device);
        return query;
    }

    // Clears the back buffer and fills it with a coloured quad, `times` over.
    void Draw(int times) {
        // Corners at -0.5 and 511.5 take in the pixel centres 0 to 511 both ways. The strip starts
        // top left, top right, bottom left, which is clockwise on the screen, so culling with
        // D3DCULL_CCW keeps it.
        const ColoredVertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, D3DCOLOR_XRGB(200, 40, 10)},
                                       {511.5f, -0.5f, 0.0f, 1.0f, D3DCOLOR_XRGB(10, 200, 40)},
                                       {-0.5f, 511.5f, 0.0f, 1.0f, D3DCOLOR_XRGB(40, 10, 200)},
                                       {511.5f, 511.5f, 0.0f, 1.0f, D3DCOLOR_XRGB(90, 90, 90)}};
        // A failing ASSERT in this helper leaves only the helper. The test that called it runs on,
        // already marked as failed.
        ASSERT_EQ(device->SetFVF(ColoredVertex::kFvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        for (int i = 0; i < times; ++i) {
            // The blue of the clear follows the round. The mask keeps it within one byte, so round
            // 256 would start at 0 again.
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, i & 0xFF), 1.0f, 0),
                      D3D_OK);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColoredVertex)), D3D_OK);
        }
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
};

TEST_P(Queries, OnlyTheTimestampTypesAreAvailable) {
    // With a null out pointer CreateQuery only tells whether the type is supported. No object is
    // made, so there is nothing to release.
    for (D3DQUERYTYPE type :
         {D3DQUERYTYPE_TIMESTAMP, D3DQUERYTYPE_TIMESTAMPDISJOINT, D3DQUERYTYPE_TIMESTAMPFREQ})
        EXPECT_EQ(device->CreateQuery(type, nullptr), D3D_OK) << "type " << type;
    // The values 10, 11 and 12 are left out because they are the three timestamp types. Real
    // Direct3D 9 types such as event (8) and occlusion (9) are refused just like values outside
    // the enumeration.
    const DWORD refused[] = {0, 1, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 99, 0xFFFFFFFF};
    for (DWORD type : refused) {
        const auto t = static_cast<D3DQUERYTYPE>(type);
        EXPECT_EQ(device->CreateQuery(t, nullptr), D3DERR_NOTAVAILABLE) << "type " << type;
        // A pointer that is neither null nor ever dereferenced. Finding null afterwards proves
        // that the refused call cleared the out parameter; starting from null would not show the
        // difference.
        auto* sentinel = reinterpret_cast<IDirect3DQuery9*>(static_cast<std::uintptr_t>(0x10));
        IDirect3DQuery9* query = sentinel;
        EXPECT_EQ(device->CreateQuery(t, &query), D3DERR_NOTAVAILABLE) << "type " << type;
        EXPECT_EQ(query, nullptr) << "type " << type;
    }
}

TEST_P(Queries, EachTypeTellsItsTypeAndDataSize) {
    const struct {
        D3DQUERYTYPE type;
        DWORD size;
    } cases[] = {
        {D3DQUERYTYPE_TIMESTAMP, 8}, {D3DQUERYTYPE_TIMESTAMPDISJOINT, 4}, {D3DQUERYTYPE_TIMESTAMPFREQ, 8}};
    for (const auto& c : cases) {
        IDirect3DQuery9* query = Make(c.type);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->GetType(), c.type);
        EXPECT_EQ(query->GetDataSize(), c.size);
        IDirect3DDevice9* owner = nullptr;
        // GetDevice adds a reference to the device it hands out, which is why the owner is
        // released below even though it is the fixture's own device.
        ASSERT_EQ(query->GetDevice(&owner), D3D_OK);
        EXPECT_EQ(owner, device);
        owner->Release();
        // The reference from Make is the last one, so a count of 0 also shows that none of the
        // calls above kept a reference to the query.
        EXPECT_EQ(query->Release(), 0u);
    }
}

TEST_P(Queries, TimestampsAroundDrawsAreInOrderAndTheFrequencyIsSane) {
    IDirect3DQuery9* before = Make(D3DQUERYTYPE_TIMESTAMP);
    IDirect3DQuery9* between = Make(D3DQUERYTYPE_TIMESTAMP);
    IDirect3DQuery9* after = Make(D3DQUERYTYPE_TIMESTAMP);
    IDirect3DQuery9* frequency = Make(D3DQUERYTYPE_TIMESTAMPFREQ);
    ASSERT_TRUE(before && between && after && frequency);

    // The order of the Issue calls fixes the order of the times: each query stands for the point
    // in the work at which it was issued, with twenty rounds of drawing between neighbours.
    ASSERT_EQ(before->Issue(D3DISSUE_END), D3D_OK);
    Draw(20);
    ASSERT_EQ(between->Issue(D3DISSUE_END), D3D_OK);
    Draw(20);
    ASSERT_EQ(after->Issue(D3DISSUE_END), D3D_OK);
    ASSERT_EQ(frequency->Issue(D3DISSUE_END), D3D_OK);

    std::uint64_t t0 = 0, t1 = 0, t2 = 0, hz = 0;
    // The last query is read first. The answers must belong to the place where each query was
    // issued, not to the order in which they are collected.
    ASSERT_TRUE(PollUntilAnswered(after, &t2));
    ASSERT_TRUE(PollUntilAnswered(before, &t0));
    ASSERT_TRUE(PollUntilAnswered(between, &t1));
    ASSERT_TRUE(PollUntilAnswered(frequency, &hz));
    // Zero is what a query that was never issued answers, so a time above zero shows that the
    // issue was really recorded.
    EXPECT_GT(t0, 0u);
    // Neighbours may be equal, since a coarse clock need not tick within twenty rounds. Only the
    // whole span of forty has to show a difference.
    EXPECT_LE(t0, t1);
    EXPECT_LE(t1, t2);
    EXPECT_LT(t0, t2) << "forty clears and draws took no time at all";
    // Real devices count between about a megahertz and a few gigahertz.
    EXPECT_GE(hz, 1000000u);
    // The upper bound is 100 GHz, well above any real counter, so it catches a wrong unit or an
    // unset value without tying the test to one machine.
    EXPECT_LE(hz, 100000000000u);

    for (IDirect3DQuery9* q : {before, between, after, frequency})
        q->Release();
}

TEST_P(Queries, GetDataFollowsTheIssueProtocol) {
    IDirect3DQuery9* query = Make(D3DQUERYTYPE_TIMESTAMP);
    ASSERT_NE(query, nullptr);
    // Created signalled: a query never issued answers at once, with zero.
    std::uint64_t ticks = 12345;
    // The 12345 stored beforehand shows that the zero is written by the call and is not just left
    // over.
    EXPECT_EQ(query->GetData(&ticks, sizeof ticks, 0), S_OK);
    EXPECT_EQ(ticks, 0u);
    // A null pointer together with size 0 is the valid way to ask for the state alone.
    EXPECT_EQ(query->GetData(nullptr, 0, 0), S_OK);

    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    // Polling without data says whether it is done, and is not an answer read.
    const HRESULT polled = query->GetData(nullptr, 0, 0);
    // Either answer is right here: the device may or may not have passed the issue by now, and the
    // test must not depend on its speed.
    EXPECT_TRUE(polled == S_OK || polled == S_FALSE) << polled;
    std::uint64_t first = 0;
    ASSERT_TRUE(PollUntilAnswered(query, &first));
    std::uint64_t again = 0;
    // Asked without the flush flag, as a finished query needs no further push to repeat its
    // answer.
    EXPECT_EQ(query->GetData(&again, sizeof again, 0), S_OK) << "an answer stays answered";
    EXPECT_EQ(again, first);

    Draw(2);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    std::uint64_t second = 0;
    ASSERT_TRUE(PollUntilAnswered(query, &second));
    // Equality is allowed because the clock may not have moved on between the two issues.
    EXPECT_GE(second, first) << "a query issued again answers for its new place in the work";

    // Refused: wrong sizes, unknown flags, a BEGIN for a point in the work.
    std::uint32_t small = 0;
    // Four bytes offered for an eight-byte answer. The size has to match exactly.
    EXPECT_EQ(query->GetData(&small, sizeof small, 0), D3DERR_INVALIDCALL);
    // A null pointer is accepted only with size 0, so this mixed form is refused.
    EXPECT_EQ(query->GetData(nullptr, 8, 0), D3DERR_INVALIDCALL);
    // D3DGETDATA_FLUSH is 1 and the only flag there is, which makes 0x2 unknown.
    EXPECT_EQ(query->GetData(&again, sizeof again, 0x2), D3DERR_INVALIDCALL);
    EXPECT_EQ(query->Issue(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN | D3DISSUE_END), D3DERR_INVALIDCALL);
    EXPECT_EQ(query->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
    // Before this read `again` still holds the first answer. Getting the second one shows that the
    // refused Issue calls neither restarted the query nor dropped its result.
    EXPECT_EQ(query->GetData(&again, sizeof again, 0), S_OK) << "a refused call changes nothing";
    EXPECT_EQ(again, second);
    query->Release();

    IDirect3DQuery9* frequency = Make(D3DQUERYTYPE_TIMESTAMPFREQ);
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
    frequency->Release();
}

TEST_P(Queries, DisjointSpansABeginAndAnEnd) {
    IDirect3DQuery9* disjoint = Make(D3DQUERYTYPE_TIMESTAMPDISJOINT);
    ASSERT_NE(disjoint, nullptr);
    ASSERT_EQ(disjoint->Issue(D3DISSUE_BEGIN), D3D_OK);
    // Starts as TRUE, so the FALSE expected at the end must have been written by GetData.
    BOOL flag = TRUE;
    // An open span is an error and not S_FALSE: no amount of polling or flushing could finish it
    // before the END is issued.
    EXPECT_EQ(disjoint->GetData(&flag, sizeof flag, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL)
        << "a span begun and not ended has no answer";
    Draw(2);
    ASSERT_EQ(disjoint->Issue(D3DISSUE_END), D3D_OK);
    std::uint64_t wide = 0;
    EXPECT_EQ(disjoint->GetData(&wide, sizeof wide, 0), D3DERR_INVALIDCALL) << "the answer is a BOOL";
    ASSERT_TRUE(PollUntilAnswered(disjoint, &flag));
    EXPECT_EQ(flag, FALSE) << "both devices' clocks run steadily";
    disjoint->Release();
}

TEST_P(Queries, AQueryHoldsTheDeviceAndLivesOnAcrossReset) {
    // The count is taken first and compared as a difference, so the test does not depend on how
    // many references the fixture itself holds.
    const ULONG base = CountOf(device);
    IDirect3DQuery9* query = Make(D3DQUERYTYPE_TIMESTAMP);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(CountOf(device), base + 1);
    // Reset takes a non-const pointer and may fill in fields, so it gets a copy and the fixture's
    // parameters stay as they were.
    D3DPRESENT_PARAMETERS again = pp;
    // The query is deliberately still alive here. Reset must succeed with it outstanding, and the
    // same object must then take a new issue and answer it.
    ASSERT_EQ(device->Reset(&again), D3D_OK) << d3d9::LastErrorText(device);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    std::uint64_t ticks = 0;
    EXPECT_TRUE(PollUntilAnswered(query, &ticks));
    EXPECT_EQ(query->Release(), 0u);
    // Releasing the query gives back its reference on the device. A higher count would mean that
    // the device could never be destroyed.
    EXPECT_EQ(CountOf(device), base);
}

TEST_P(Queries, TheDeviceNamesItsRasterizerThreads) {
    const d3d9::RasterizerThreads threads = d3d9::GetRasterizerThreads(device);
    if (DeviceType() == D3DDEVTYPE_REF) {
        EXPECT_STREQ(threads.source, "REF worker pool");
        EXPECT_GE(threads.count, 1);
        return;
    }
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    // Only llvmpipe is known to rasterise on threads that can be named, so for any other adapter
    // the source has to be "unknown".
    if (std::string(id.Description).find("llvmpipe") == std::string::npos) {
        EXPECT_STREQ(threads.source, "unknown") << id.Description;
        return;
    }
    // The tests run llvmpipe with LP_NUM_THREADS=2 (tests/CMakeLists.txt).
    const char* lp = std::getenv("LP_NUM_THREADS");
    // Three cases: the value "2" must be reported as given, an unset variable must fall back to
    // the processor count, and any other value is left unchecked. The null test has to come first
    // because getenv returns null for an unset variable.
    if (lp && std::string(lp) == "2") {
        EXPECT_STREQ(threads.source, "LP_NUM_THREADS");
        EXPECT_EQ(threads.count, 2);
    } else if (!lp) {
        EXPECT_STREQ(threads.source, "processor count");
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, Queries, DeviceTypes(), DeviceTypeParamName);

TEST(QueryThreads, NoDeviceHasNoThreadsToName) {
    const d3d9::RasterizerThreads threads = d3d9::GetRasterizerThreads(nullptr);
    EXPECT_EQ(threads.count, 0);
    EXPECT_STREQ(threads.source, "unknown");
}

// ---------------------------------------------------------------------------
// The protocol against a backend that knows a timestamp's time only after it
// has been asked with a flush `kFlushesNeeded` times, as a GPU whose commands
// wait in a buffer: everything else goes to a REF backend.
// ---------------------------------------------------------------------------
class FlushedBackend final : public d3d9::Backend {
  public:
    static constexpr int kFlushesNeeded = 3;

    FlushedBackend() : ref_(d3d9::ref::CreateRefBackend(nullptr, 1)) {}

    int flushes = 0;      // reads that asked for a flush
    // One counter serves the whole backend, not one per timestamp, so it suits tests with a single
    // query outstanding at a time.
    int writtenSince = 0; // flushed reads since the last write

    const std::string& Error() const override { return ref_->Error(); }
    const d3d9::AdapterInfo& Adapter() const override { return ref_->Adapter(); }
    d3d9::ImageId CreateImage(const d3d9::ImageDesc& d) override { return ref_->CreateImage(d); }
    void DestroyImage(d3d9::ImageId i) override { ref_->DestroyImage(i); }
    bool WriteImage(d3d9::ImageId i, UINT l, const RECT& r, const void* d, UINT p) override {
        return ref_->WriteImage(i, l, r, d, p);
    }
    bool ReadImage(d3d9::ImageId i, UINT l, const RECT& r, void* d, UINT p) override {
        return ref_->ReadImage(i, l, r, d, p);
    }
    void GenerateMipmaps(d3d9::ImageId i) override { ref_->GenerateMipmaps(i); }
    d3d9::BufferId CreateBuffer(UINT s, bool d) override { return ref_->CreateBuffer(s, d); }
    void DestroyBuffer(d3d9::BufferId b) override { ref_->DestroyBuffer(b); }
    bool WriteBuffer(d3d9::BufferId b, UINT o, const void* d, UINT s, bool x) override {
        return ref_->WriteBuffer(b, o, d, s, x);
    }
    d3d9::ShaderId CreateShader(const d3d9::shader::Program& p) override { return ref_->CreateShader(p); }
    void DestroyShader(d3d9::ShaderId s) override { ref_->DestroyShader(s); }
    void Clear(const d3d9::TargetSet& t, const d3d9::ClearRequest& r) override { ref_->Clear(t, r); }
    bool Draw(const d3d9::PipelineState& p, const d3d9::DrawRequest& d) override { return ref_->Draw(p, d); }
    bool Copy(const d3d9::SurfaceRef& s, const RECT& sr, const d3d9::SurfaceRef& d, const RECT& dr,
              D3DTEXTUREFILTERTYPE f) override {
        return ref_->Copy(s, sr, d, dr, f);
    }
    bool Present(const d3d9::SurfaceRef& b, const RECT* s, const RECT* d) override {
        return ref_->Present(b, s, d);
    }
    void SetPresentInterval(int i) override { ref_->SetPresentInterval(i); }

    d3d9::TimestampId CreateTimestamp() override { return ref_->CreateTimestamp(); }
    void DestroyTimestamp(d3d9::TimestampId t) override {
        ++destroyed;
        ref_->DestroyTimestamp(t);
    }
    void WriteTimestamp(d3d9::TimestampId t) override {
        // Each write starts the wait anew, so a query issued again has to be flushed through
        // again.
        writtenSince = 0;
        ref_->WriteTimestamp(t);
    }
    bool ReadTimestamp(d3d9::TimestampId t, bool flush, std::uint64_t* ticks) override {
        if (flush) {
            ++flushes;
            ++writtenSince;
        }
        // Flushed reads one and two stop here; the third brings the count to 3 and goes on to the
        // REF backend. From then on reads without a flush pass as well, until the next write.
        if (writtenSince < kFlushesNeeded)
            return false;
        return ref_->ReadTimestamp(t, flush, ticks);
    }
    // A fixed, easily recognised number, so the test can tell that the query hands on the
    // backend's own frequency.
    std::uint64_t TimestampFrequency() const override { return 1000u; }

    int destroyed = 0;

  private:
    std::unique_ptr<d3d9::ref::RefBackend> ref_;
};

using QueryProtocol = OwnBackendDevice<FlushedBackend, 32>;

TEST_F(QueryProtocol, NoAnswerUntilTheWorkIsFlushedThrough) {
    // All three types must wait in the same way, although only one of them returns a time: the
    // frequency and the disjoint flag also count as answered only when the device has passed the
    // issue.
    for (D3DQUERYTYPE type :
         {D3DQUERYTYPE_TIMESTAMP, D3DQUERYTYPE_TIMESTAMPDISJOINT, D3DQUERYTYPE_TIMESTAMPFREQ}) {
        IDirect3DQuery9* query = nullptr;
        ASSERT_EQ(device_->CreateQuery(type, &query), D3D_OK);
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
        // Both variables start at 77, a value none of the checked answers has, so a write made
        // along with S_FALSE shows up.
        std::uint64_t wide = 77;
        BOOL narrow = 77;
        void* data = type == D3DQUERYTYPE_TIMESTAMPDISJOINT ? static_cast<void*>(&narrow) : &wide;
        const DWORD size = query->GetDataSize();
        // Without a flush the work never gets through.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(query->GetData(data, size, 0), S_FALSE) << "type " << type;
        EXPECT_EQ(backend_->flushes, 0) << "a read without D3DGETDATA_FLUSH flushed";
        EXPECT_EQ(wide, 77u) << "S_FALSE wrote an answer";
        EXPECT_EQ(narrow, 77);
        EXPECT_EQ(query->GetData(nullptr, 0, 0), S_FALSE);
        // Runs for i = 1 and 2, which still answer S_FALSE. The call after the loop is the third
        // flushed read and the first that may answer.
        for (int i = 1; i < FlushedBackend::kFlushesNeeded; ++i)
            EXPECT_EQ(query->GetData(data, size, D3DGETDATA_FLUSH), S_FALSE) << "type " << type;
        EXPECT_EQ(query->GetData(data, size, D3DGETDATA_FLUSH), S_OK) << "type " << type;
        if (type == D3DQUERYTYPE_TIMESTAMPFREQ) {
            EXPECT_EQ(wide, 1000u) << "the backend's frequency";
        }
        if (type == D3DQUERYTYPE_TIMESTAMPDISJOINT) {
            EXPECT_EQ(narrow, FALSE);
        }
        // Answered once: no more asking the backend.
        const int flushes = backend_->flushes;
        EXPECT_EQ(query->GetData(data, size, D3DGETDATA_FLUSH), S_OK);
        // An unchanged count proves that the answer came from the query itself, even though the
        // flush flag was given again.
        EXPECT_EQ(backend_->flushes, flushes);
        // Set back because the next type expects to find 0 flushes. The `destroyed` counter is not
        // set back, so it is compared with its value before the release.
        backend_->flushes = 0;
        const int destroyed = backend_->destroyed;
        query->Release();
        EXPECT_EQ(backend_->destroyed, destroyed + 1) << "the query's timestamp outlived it";
    }
}

} // namespace
} // namespace d3d9test
