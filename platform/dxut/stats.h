// The statistics texts the framework offers the program: frame statistics
// (presentation and formats), device statistics (device type, vertex
// processing, adapter) and the frame-rate prefix.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <string>

namespace dxut {

// "D3DFMT_X8R8G8B8 (512x512), vsync off, D3DFMT_D24S8". The display format
// follows the size when it differs from the back buffer's ("..., display
// D3DFMT_X8R8G8B8"); multisampling is appended as ", multisample x4 (quality 0)".
std::wstring FrameStatsText(const D3DPRESENT_PARAMETERS& pp, D3DFORMAT adapterFormat);
// "60.00 fps " followed by the frame statistics.
std::wstring FrameStatsWithFps(float fps, const std::wstring& frameStats);
// "HAL (hw vp): <adapter description>", "REF (sw vp)", "SW (sw vp)".
std::wstring DeviceStatsText(D3DDEVTYPE type, DWORD behaviorFlags, const char* adapterDescription);

} // namespace dxut
