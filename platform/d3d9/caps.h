// Device capabilities and format support of the HAL device, derived from what
// the backend's adapter offers.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/d3d9types.h"

namespace d3d9 {

void FillHalCaps(const AdapterInfo& adapter, D3DCAPS9* caps);

// CheckDeviceFormat for the HAL: D3D_OK, D3DOK_NOAUTOGEN or D3DERR_NOTAVAILABLE.
HRESULT CheckHalFormat(D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);

} // namespace d3d9
