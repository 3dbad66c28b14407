// Helpers for GUI tests: window messages as the window system sends them
// (client coordinates in lParam) and a recorder of dialog events.
#pragma once

#include "platform/dxut/gui/DXUTgui.h"

#include <vector>

namespace guitest {

struct Event {
    UINT kind;
    int id;
    int value; // the slider's value, the check box's state or the combo box's selection at the event
};

// Records every event of the dialogs it is the callback of.
struct EventLog {
    std::vector<Event> events;

    static void CALLBACK Callback(UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext) {
        auto* log = static_cast<EventLog*>(pUserContext);
        int value = 0;
        switch (pControl->GetType()) {
        case DXUT_CONTROL_SLIDER:
            value = static_cast<CDXUTSlider*>(pControl)->GetValue();
            break;
        case DXUT_CONTROL_CHECKBOX:
            value = static_cast<CDXUTCheckBox*>(pControl)->GetChecked();
            break;
        case DXUT_CONTROL_COMBOBOX:
            value = static_cast<CDXUTComboBox*>(pControl)->GetSelectedIndex();
            break;
        default:
            break;
        }
        log->events.push_back({nEvent, nControlID, value});
    }
    void Attach(CDXUTDialog& dialog) { dialog.SetCallback(Callback, this); }
    std::vector<int> Values() const {
        std::vector<int> v;
        for (const Event& e : events)
            v.push_back(e.value);
        return v;
    }
};

inline bool Send(CDXUTDialog& dialog, UINT msg, int x, int y, WPARAM wParam = 0) {
    return dialog.MsgProc(nullptr, msg, wParam, MAKELPARAM(x, y));
}
inline bool Down(CDXUTDialog& d, int x, int y) {
    return Send(d, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
}
inline bool Move(CDXUTDialog& d, int x, int y) {
    return Send(d, WM_MOUSEMOVE, x, y, MK_LBUTTON);
}
inline bool Up(CDXUTDialog& d, int x, int y) {
    return Send(d, WM_LBUTTONUP, x, y);
}
// Press and release at one point; true when both were consumed.
inline bool Click(CDXUTDialog& d, int x, int y) {
    const bool down = Down(d, x, y);
    const bool up = Up(d, x, y);
    return down && up;
}
inline bool KeyDown(CDXUTDialog& d, WPARAM vk) {
    return d.MsgProc(nullptr, WM_KEYDOWN, vk, 1);
}
inline bool KeyUp(CDXUTDialog& d, WPARAM vk) {
    return d.MsgProc(nullptr, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

} // namespace guitest
