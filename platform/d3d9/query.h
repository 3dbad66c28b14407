// Query objects: the timestamp queries (TIMESTAMP, TIMESTAMPDISJOINT,
// TIMESTAMPFREQ) over the backend's timestamps.
//
// A query starts signalled. Issue(D3DISSUE_END) writes a backend timestamp
// and makes it issued; GetData answers S_FALSE until the backend knows that
// timestamp's time, then S_OK, and the query is signalled again with its
// answer kept. Every type waits for its END timestamp, so a frequency or a
// disjoint answer arrives with the work issued before it, as a timestamp does.
// Queries are not default-pool objects: they live on across Reset.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/resources.h"

#include <cstdint>

namespace d3d9 {

class Query final : public IDirect3DQuery9, public Resource {
  public:
    // `end`: the backend timestamp this query writes at Issue(D3DISSUE_END).
    Query(Device* device, D3DQUERYTYPE type, TimestampId end);
    ~Query() override;

    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DQUERYTYPE GetType() override { return type_; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD dwIssueFlags) override;
    HRESULT GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override;

    // Whether CreateQuery makes queries of this type.
    static bool Supported(D3DQUERYTYPE type);

  private:
    enum class Phase { Signaled, Building, Issued };

    // The answer once the END timestamp's time is known.
    void Complete(std::uint64_t ticks);

    D3DQUERYTYPE type_;
    TimestampId end_;
    Phase phase_ = Phase::Signaled;
    std::uint64_t answer_ = 0; // ticks, ticks per second, or the disjoint flag
};

} // namespace d3d9
