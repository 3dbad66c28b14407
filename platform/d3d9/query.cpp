// CreateQuery and the timestamp query objects.
#include "platform/d3d9/query.h"

#include "platform/d3d9/device.h"

#include <cstring>

namespace d3d9 {
namespace {

// Implements timestamp-style queries as a small state machine over one backend timestamp each.
// Device::CreateQuery checks the type, obtains the timestamp and hands it to a Query; Issue writes
// it and GetData polls it, calling Complete once its time is known. The phase decides what GetData
// may answer, and the answer stays stored until a later Issue replaces it.
const char* TypeName(D3DQUERYTYPE type) {
    switch (type) {
    case D3DQUERYTYPE_TIMESTAMP:
        return "TIMESTAMP";
    case D3DQUERYTYPE_TIMESTAMPDISJOINT:
        return "TIMESTAMPDISJOINT";
    case D3DQUERYTYPE_TIMESTAMPFREQ:
        return "TIMESTAMPFREQ";
    default:
        return "this type";
    }
}

} // namespace

// The query takes over `end` and destroys it in its destructor, so one timestamp id must not be
// given to two queries.
Query::Query(Device* device, D3DQUERYTYPE type, TimestampId end)
    : Resource(device, D3DPOOL_MANAGED, Ownership::Counted), type_(type), end_(end) {}

Query::~Query() {
    device_->GetBackend().DestroyTimestamp(end_);
}

bool Query::Supported(D3DQUERYTYPE type) {
    return type == D3DQUERYTYPE_TIMESTAMP || type == D3DQUERYTYPE_TIMESTAMPDISJOINT ||
           type == D3DQUERYTYPE_TIMESTAMPFREQ;
}

DWORD Query::GetDataSize() {
    return type_ == D3DQUERYTYPE_TIMESTAMPDISJOINT ? sizeof(BOOL) : sizeof(std::uint64_t);
}

HRESULT Query::Issue(DWORD flags) {
    // The flags are compared as whole values, so 0 and BEGIN combined with END are both refused.
    if (flags != D3DISSUE_END && flags != D3DISSUE_BEGIN)
        return device_->Refuse("Issue: flags 0x%x are not D3DISSUE_BEGIN or D3DISSUE_END", flags);
    if (flags == D3DISSUE_BEGIN) {
        // A timestamp or a frequency is a point in the work, not a span.
        if (type_ != D3DQUERYTYPE_TIMESTAMPDISJOINT)
            return device_->Refuse("Issue: a %s query takes D3DISSUE_END only", TypeName(type_));
        phase_ = Phase::Building;
        return D3D_OK;
    }
    // END: a DISJOINT query that was not begun measures an empty span.
    device_->GetBackend().WriteTimestamp(end_);
    // Ending again while a result is pending or kept reuses the same timestamp, and GetData has to
    // wait for the new one.
    phase_ = Phase::Issued;
    return D3D_OK;
}

// Only TIMESTAMP uses `ticks`; for the other types the arrival of the time just marks when the
// answer is due.
void Query::Complete(std::uint64_t ticks) {
    switch (type_) {
    case D3DQUERYTYPE_TIMESTAMP:
        answer_ = ticks;
        break;
    case D3DQUERYTYPE_TIMESTAMPFREQ:
        answer_ = device_->GetBackend().TimestampFrequency();
        break;
    default:
        // Both backends' clocks run at one rate and never jump (GL's
        // timestamps, the REF's steady clock), so no span is disjoint.
        answer_ = FALSE;
        break;
    }
    phase_ = Phase::Signaled;
}

HRESULT Query::GetData(void* pData, DWORD dwSize, DWORD flags) {
    if (flags & ~static_cast<DWORD>(D3DGETDATA_FLUSH))
        return device_->Refuse("GetData: flags 0x%x besides D3DGETDATA_FLUSH", flags);
    // The size must match exactly: 4 bytes for DISJOINT, 8 for the others. A null pointer needs
    // size 0.
    if (pData ? dwSize != GetDataSize() : dwSize != 0)
        return device_->Refuse("GetData: %u bytes for a %s query's %u (or null and 0 to poll)", dwSize,
                               TypeName(type_), GetDataSize());
    if (phase_ == Phase::Building)
        return device_->Refuse("GetData: the %s query was begun and not ended", TypeName(type_));
    if (phase_ == Phase::Issued) {
        std::uint64_t ticks = 0;
        // On S_FALSE the phase stays Issued, so the next call asks the backend again.
        if (!device_->GetBackend().ReadTimestamp(end_, (flags & D3DGETDATA_FLUSH) != 0, &ticks))
            return S_FALSE;
        Complete(ticks);
    }
    if (pData) {
        // The answer is held in 8 bytes but the caller's buffer is a 4-byte BOOL here, so copying
        // answer_ directly would overrun it.
        if (type_ == D3DQUERYTYPE_TIMESTAMPDISJOINT) {
            const BOOL disjoint = answer_ != 0 ? TRUE : FALSE;
            std::memcpy(pData, &disjoint, sizeof disjoint);
        } else {
            std::memcpy(pData, &answer_, sizeof answer_);
        }
    }
    return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) {
    if (!Query::Supported(Type)) {
        if (ppQuery)
            *ppQuery = nullptr;
        return RefuseWith(D3DERR_NOTAVAILABLE, "CreateQuery: query type %u is not available", Type);
    }
    if (!ppQuery)
        return D3D_OK; // only asked whether the type is supported
    // Created before the Query, so a failure leaves no half-made object behind.
    const TimestampId end = backend_->CreateTimestamp();
    if (!end) {
        *ppQuery = nullptr;
        return RefuseWith(D3DERR_NOTAVAILABLE, "CreateQuery: no timestamp: %s", backend_->Error().c_str());
    }
    *ppQuery = new Query(this, Type, end);
    return D3D_OK;
}

} // namespace d3d9

// ---------------------------------------------------------------------------
// Platform extensions
// ---------------------------------------------------------------------------
d3d9::RasterizerThreads d3d9::GetRasterizerThreads(IDirect3DDevice9* device) {
    // A null device or one of another implementation casts to null and gets an empty result.
    auto* ours = dynamic_cast<Device*>(device);
    if (!ours)
        return {};
    const AdapterInfo& adapter = ours->GetBackend().Adapter();
    return {adapter.rasterizerThreads, adapter.rasterizerThreadsSource};
}
