// Message boxes where none can be shown: the default answer, the text on
// standard error, and answers forced through BF_MSGBOX_ANSWER.
#include "platform/os/win32.h"

#include "env_guard.h"

#include <gtest/gtest.h>

namespace {

// Checks what MessageBoxW does on a machine that cannot show a box, by comparing the button it
// returns and the exact bytes it writes to standard error. SetUp clears both display variables and
// the forced answer before a test runs, so a test starts on the default path and sets only what it
// needs. Show wraps the call in gtest's capture of standard error and hands back answer and text
// together, which lets most cases shrink to a table row and two comparisons.
class OsMessageBox : public testing::Test {
  protected:
    void SetUp() override {
        env_.Unset("DISPLAY");
        env_.Unset("WAYLAND_DISPLAY");
        env_.Unset("BF_MSGBOX_ANSWER");
    }
    // Shows a box and returns its answer; what went to standard error in `err`.
    int Show(LPCWSTR text, LPCWSTR caption, UINT type, std::string* err) {
        // gtest permits one capture of standard error at a time, so this must be closed by
        // GetCapturedStderr before Show is called again.
        testing::internal::CaptureStderr();
        const int answer = MessageBoxW(nullptr, text, caption, type);
        *err = testing::internal::GetCapturedStderr();
        return answer;
    }
    os_test::EnvGuard env_;
};

TEST_F(OsMessageBox, WithoutADisplayTheDefaultButtonAnswers) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_ICONINFORMATION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(Show(L"Something failed", L"Bilateral Filter", c.type, &err), c.answer)
            << std::hex << c.type;
        EXPECT_EQ(err, "Bilateral Filter: Something failed\n") << std::hex << c.type;
    }
}

TEST_F(OsMessageBox, TextGoesToStandardErrorAsUtf8) {
    std::string err;
    // U+00E9 must come out as the two bytes C3 A9 and U+2713 as the three bytes E2 9C 93, while
    // the line break inside the text passes through.
    Show(L"line one\nline two \u00e9", L"Caption \u2713", MB_OK, &err);
    EXPECT_EQ(err, "Caption \xE2\x9C\x93: line one\nline two \xC3\xA9\n");
}

// A forced answer beats MB_DEFBUTTON2 and matches in either case. On an OK/Cancel box "yes" has no
// button, so the default, here the second one, gives IDCANCEL.
TEST_F(OsMessageBox, ForcedAnswerWinsWhereTheBoxHasThatButton) {
    // A display that cannot be reached: the forced answer must not try it.
    env_.Set("DISPLAY", ":4711");
    const struct {
        const char* forced;
        UINT type;
        int answer;
    } cases[] = {
        {"no", MB_YESNO, IDNO},
        {"NO", MB_YESNO | MB_DEFBUTTON2, IDNO},
        {"yes", MB_YESNO | MB_DEFBUTTON2, IDYES},
        {"cancel", MB_YESNOCANCEL, IDCANCEL},
        {"cancel", MB_OKCANCEL, IDCANCEL},
        {"ok", MB_OK, IDOK},
        {"cancel", MB_OK, IDOK}, // no such button: the default
        {"yes", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
    };
    for (const auto& c : cases) {
        env_.Set("BF_MSGBOX_ANSWER", c.forced);
        std::string err;
        EXPECT_EQ(Show(L"Continue?", L"Question", c.type, &err), c.answer) << c.forced << " " << c.type;
        EXPECT_EQ(err, "Question: Continue?\n");
    }
}

TEST_F(OsMessageBox, UnknownForcedAnswerIsIgnored) {
    env_.Set("BF_MSGBOX_ANSWER", "maybe");
    std::string err;
    // MB_DEFBUTTON2 makes the expected default differ from the first button, so an ignored "maybe"
    // is told apart from one taken as yes.
    EXPECT_EQ(Show(L"t", L"c", MB_YESNO | MB_DEFBUTTON2, &err), IDNO);
    EXPECT_EQ(err, "c: t\n");
}

TEST_F(OsMessageBox, NullCaptionAndTextAreHarmless) {
    std::string err;
    EXPECT_EQ(Show(nullptr, nullptr, MB_OK, &err), IDOK);
    EXPECT_EQ(err, "Error: \n");
}

} // namespace
