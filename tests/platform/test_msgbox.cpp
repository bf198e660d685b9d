// Message boxes and dialogs never wait in a headless run; responders answer them in tests.
#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include <QDialog>

using namespace platform;

TEST(MessageBox, HeadlessReturnsTheDefaultButton) {
    ASSERT_TRUE(IsHeadless());
    // The default-button flag picks by position: with MB_YESNO, MB_DEFBUTTON2 gives the second
    // button, IDNO.
    struct Case {
        UINT type;
        int expected;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_RETRYCANCEL | MB_ICONQUESTION, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_OK | MB_DEFBUTTON3, IDOK}, // no third button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(AfxMessageBox("headless box", c.type), c.expected) << c.type;
    QDialog dialog;
    // A dialog has no default-button flag as a box type does, so a headless run counts it as
    // cancelled.
    EXPECT_EQ(ExecDialog(dialog), IDCANCEL);
}

TEST(MessageBox, RespondersSeeTextAndAnswer) {
    std::string seen;
    SetMessageBoxResponder([&](const std::string& text, UINT) {
        seen = text;
        return IDCANCEL;
    });
    EXPECT_EQ(AfxMessageBox("Queue root?", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(seen, "Queue root?");
    // Responders are set for the whole program, and this one refers to a local string, so it is
    // removed before the test ends.
    SetMessageBoxResponder(nullptr);
    SetDialogResponder([](QDialog&) { return IDOK; });
    QDialog dialog;
    EXPECT_EQ(ExecDialog(dialog), IDOK);
    SetDialogResponder(nullptr);
}
