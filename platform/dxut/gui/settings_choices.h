// What the device-settings dialog offers and how a choice becomes device
// settings: device types, window modes, resolutions, vertex processing and
// depth formats, asked of the Direct3D object. Internal to the settings
// dialog (and its tests).
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>
#include <vector>

namespace dxut::gui {

constexpr DWORD kVertexProcessingMask = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
constexpr DWORD kPureHardware = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;

// One choice of every setting the dialog shows.
struct SettingsSelection {
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    bool windowed = true;
    D3DDISPLAYMODE mode{}; // back-buffer size; in full screen also refresh rate and display format
    bool vsync = false;
    DWORD vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING; // one of VertexProcessingChoices
    D3DFORMAT depthFormat = D3DFMT_D16;
};

// The selection that describes the current settings.
SettingsSelection SelectionFromSettings(const DXUTDeviceSettings& current);
// The current settings changed by the selection.
DXUTDeviceSettings SettingsFromSelection(const DXUTDeviceSettings& current,
                                         const SettingsSelection& selection);

// HAL then REF, each when the adapter offers it for the current formats.
// Without a Direct3D object: the current type only.
std::vector<D3DDEVTYPE> DeviceTypeChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current, bool windowed);
// Windowed: the current back-buffer size. Full screen: the adapter's display
// modes in its format, one per size (the highest refresh rate), smallest first.
std::vector<D3DDISPLAYMODE> ResolutionChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                              bool windowed);
// Software always; hardware and mixed with hardware transform and lighting;
// pure hardware when the device also offers a pure device.
std::vector<DWORD> VertexProcessingChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                           D3DDEVTYPE deviceType);
// D16, D24S8 and D24X8, those the device takes as depth-stencil surfaces
// that match the back-buffer format.
std::vector<D3DFORMAT> DepthFormatChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                          D3DDEVTYPE deviceType, bool windowed);

// Texts the dialog shows.
std::wstring DeviceTypeText(D3DDEVTYPE type);
std::wstring ResolutionText(const D3DDISPLAYMODE& mode);
std::wstring VertexProcessingText(DWORD behaviorFlags);
std::wstring DepthFormatText(D3DFORMAT format);

} // namespace dxut::gui
