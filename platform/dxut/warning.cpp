// The reference-rasterizer warning shown when the first device is the
// reference device.
//
// The platform's dialog has a "Don't show again" check box; a message box
// cannot hold one, so its third button stands in for it: Yes goes on, No ends
// the program with exit code 1, Cancel goes on and stores the setting that
// skips the warning from then on.
#include "platform/dxut/framework.h"

namespace {

constexpr const wchar_t* kSettingsKey = L"Software\\Microsoft\\DirectX 9.0 SDK";
constexpr const wchar_t* kSkipValue = L"Skip Warning On REF";

constexpr const wchar_t* kWarningText =
    L"Switching to the Direct3D reference rasterizer, a software device\n"
    L"that implements the entire Direct3D feature set, but runs very slowly.\n"
    L"Do you wish to continue?";
constexpr const wchar_t* kThirdButtonText = L"\n\n(Cancel: continue and don't show this warning again.)";

} // namespace

void DXUTDisplaySwitchingToREFWarning() {
    dxut::State& s = dxut::GetState();
    if (!s.showMsgBoxOnError)
        return;
    DWORD skip = 0;
    if (os::ReadSettingDword(kSettingsKey, kSkipValue, &skip) && skip != 0)
        return;

    const std::wstring text = std::wstring(kWarningText) + kThirdButtonText;
    const int answer =
        MessageBoxW(s.hwnd, text.c_str(), dxut::ErrorCaption().c_str(), MB_ICONQUESTION | MB_YESNOCANCEL);
    if (answer == IDNO) {
        // The device change in progress stops; the main loop ends the run.
        s.exitCode = 1;
        s.finished = true;
        return;
    }
    if (answer == IDCANCEL)
        os::WriteSettingDword(kSettingsKey, kSkipValue, 1);
}
