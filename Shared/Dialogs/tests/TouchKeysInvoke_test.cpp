/*
 * Checks the functions that open the on-screen keyboard and number pad for the other dialogs. A
 * script queued before each call reads how the options arrived at the controls, presses keys and
 * confirms or cancels. The return value and the variables passed by address then show what came
 * back.
 */
#include <QLineEdit>
#include <QPlainTextEdit>

#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Dialogs/tests/DialogsTest.h"

namespace {

class TouchKeysInvoke : public DialogsTest {};

// The invokers hand their options to TouchKeys and its answer back.
TEST_F(TouchKeysInvoke, TheKeyboardGetsItsOptionsAndReturnsTheEntry) {
    struct Case {
        const char* name;
        uint8_t password;
        uint8_t multiLine;
        uint8_t maxLength;
    };
    const Case cases[] = {{"plain", 0, 0, 0}, {"password", 1, 0, 0}, {"multi-line", 0, 1, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool masked = false, multiLine = false;
        uitest::OnNextDialog([&](ui::Dialog& keyboard) {
            auto* line = keyboard.Item<QLineEdit>(1000);
            // In multi-line mode control 1000 is a QPlainTextEdit, so the line edit is null and
            // must be tested before it is used.
            masked = line && line->echoMode() == QLineEdit::Password;
            multiLine = keyboard.Item<QPlainTextEdit>(1000) != nullptr;
            uitest::Click(keyboard, 1100);  // q
            uitest::Click(keyboard, ui::IDOK);
        });
        const QString blank, prompt = "Comment";
        // The value goes in as the starting text and comes back as the result: the key q is added
        // to a, giving aq.
        QString value = "a";
        EXPECT_TRUE(InvokeShowKeyboard(&blank, &prompt, &value, c.password, c.multiLine, c.maxLength));
        EXPECT_EQ(value, "aq");
        EXPECT_EQ(masked, c.password != 0);
        EXPECT_EQ(multiLine, c.multiLine != 0);
    }
}

TEST_F(TouchKeysInvoke, TheNumberPadGetsItsOptionsAndReturnsTextAndValue) {
    bool point = true;
    QString prompt;
    uitest::OnNextDialog([&](ui::Dialog& pad) {
        // Control 3011 is the decimal point, which must be disabled for this whole-number entry.
        point = pad.GetDlgItem(3011)->isEnabled();
        prompt = pad.GetDlgItemText(3014);
        uitest::Click(pad, 3004);
        uitest::Click(pad, 3002);
        uitest::Click(pad, ui::IDOK);
    });
    QString text;
    double value = 0;
    EXPECT_TRUE(InvokeShowNumberPad("Batch size", "100", &text, &value, 0, 0));
    EXPECT_EQ(text, "42");
    EXPECT_DOUBLE_EQ(value, 42.0);
    EXPECT_FALSE(point);
    EXPECT_EQ(prompt, "Batch size 100");

    uitest::OnNextDialog([](ui::Dialog& pad) { uitest::Click(pad, ui::IDCANCEL); });
    EXPECT_FALSE(InvokeShowNumberPad("", "", &text, &value, 1, 0));
    // Cancelling returns false and leaves the caller's text as the first entry set it.
    EXPECT_EQ(text, "42");
}

}  // namespace
