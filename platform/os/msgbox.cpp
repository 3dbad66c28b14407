// MessageBoxW over SDL_ShowMessageBox.
//
// Where no box can be shown (no display, or SDL fails) the caption and text go
// to standard error as "<caption>: <text>" and the default button's answer is
// returned at once. The environment variable BF_MSGBOX_ANSWER ("ok",
// "cancel", "yes" or "no", any case) answers every box without showing it
// (the text still goes to standard error); an answer the box has no button for
// gives the default button's answer.
#include "platform/os/state.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace os::detail {
namespace {

struct Button {
    int id;
    const char* label;
};

std::vector<Button> ButtonsOf(UINT type) {
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "Yes"}, {IDNO, "No"}};
    default:
        return {{IDOK, "OK"}};
    }
}

int DefaultAnswer(const std::vector<Button>& buttons, UINT type) {
    const size_t index = (type & MB_DEFBUTTON2) ? 1 : 0;
    return buttons[index < buttons.size() ? index : 0].id;
}

bool HasButton(const std::vector<Button>& buttons, int id) {
    for (const Button& b : buttons) {
        if (b.id == id)
            return true;
    }
    return false;
}

// The answer BF_MSGBOX_ANSWER forces, 0 when it is unset or unknown.
int ForcedAnswer() {
    const char* v = std::getenv("BF_MSGBOX_ANSWER");
    if (!v || !*v)
        return 0;
    if (strcasecmp(v, "ok") == 0)
        return IDOK;
    if (strcasecmp(v, "cancel") == 0)
        return IDCANCEL;
    if (strcasecmp(v, "yes") == 0)
        return IDYES;
    if (strcasecmp(v, "no") == 0)
        return IDNO;
    return 0;
}

Uint32 IconFlags(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION:
        return SDL_MESSAGEBOX_INFORMATION;
    default:
        return 0;
    }
}

void WriteToStderr(const std::string& caption, const std::string& text) {
    const std::string line = caption + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Shows the box; the chosen button's id, or 0 when SDL could not show it.
int ShowSdlBox(HWND owner, const std::string& caption, const std::string& text,
               const std::vector<Button>& buttons, UINT type) {
    const int defaultId = DefaultAnswer(buttons, type);
    const int escapeId = HasButton(buttons, IDCANCEL) ? IDCANCEL : (buttons.size() == 1 ? IDOK : 0);
    std::vector<SDL_MessageBoxButtonData> data;
    for (const Button& b : buttons) {
        Uint32 flags = 0;
        if (b.id == defaultId)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.id == escapeId)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, b.id, b.label});
    }
    SDL_MessageBoxData box{};
    box.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = SdlWindow(owner);
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return 0;
    // Closed without a button: Cancel where there is one, else the default.
    if (!HasButton(buttons, chosen))
        chosen = escapeId ? escapeId : defaultId;
    return chosen;
}

} // namespace
} // namespace os::detail

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace os::detail;
    const std::string utf8Text = os::ToUtf8(text ? text : L"");
    const std::string utf8Caption = os::ToUtf8(caption ? caption : L"Error");
    const std::vector<Button> buttons = ButtonsOf(type);
    const int defaultId = DefaultAnswer(buttons, type);

    if (const int forced = ForcedAnswer()) {
        WriteToStderr(utf8Caption, utf8Text);
        return HasButton(buttons, forced) ? forced : defaultId;
    }
    if (os::HasDisplay()) {
        if (const int chosen = ShowSdlBox(owner, utf8Caption, utf8Text, buttons, type))
            return chosen;
    }
    WriteToStderr(utf8Caption, utf8Text);
    return defaultId;
}
