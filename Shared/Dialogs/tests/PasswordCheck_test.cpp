/*
 * Drives the passcode prompt through its user list, its on-screen keyboard, its timer and scanned
 * barcodes, and checks how wrong passcodes delay it. Most tests queue a script, set the public
 * members of the prompt and then call DoModal, which blocks until the script or the prompt itself
 * ends it; results are read from the members afterwards. Entering a passcode needs a second script
 * inside the first, because the keyboard is a modal dialog of its own. The delay tests use the
 * count shared by the whole program and replace its clock, so they need no real waiting.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/PasscodeBackoff.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Dialogs/tests/DialogsTest.h"

namespace {

using P = CPasswordCheck;

class PasswordCheck : public DialogsTest {
protected:
    // Types `digits` on TouchKeys' keyboard page of digits and presses OK.
    static void TypeOnKeyboard(ui::Dialog& keyboard, const QString& digits) {
        // 1129 switches to the digits page; 1131 is 0, 1119 to 1121 are 1 to 3, 1110 to 1112 are 4 to 6, 1100 to 1102 are 7 to 9.
        uitest::Click(keyboard, 1129);
        // Takes digits only: digitValue gives -1 for other characters, which would lead to an id
        // that is no digit key.
        for (QChar c : digits) {
            const int d = c.digitValue();
            // The rows are numbered from the top, so each row has its own offset: 2 gives 1118 + 2
            // = 1120, 5 gives 1106 + 5 = 1111 and 9 gives 1093 + 9 = 1102.
            const int id = d == 0 ? 1131 : d <= 3 ? 1118 + d : d <= 6 ? 1106 + d : 1093 + d;
            uitest::Click(keyboard, id);
        }
        uitest::Click(keyboard, ui::IDOK);
    }
};

TEST_F(PasswordCheck, OneUserIsChosenAtOnceOtherwiseTheListAsksForOne) {
    struct Case {
        const char* name;
        QStringList users;
        QString shown;
        bool enabled;
    };
    const Case cases[] = {
        {"one user", {"Operator"}, "Operator", true},
        {"two users", {"Operator", "Supervisor"}, "Please select user", false},
        {"no user", {}, "Please select user", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        // Both start as the opposite of what is expected, so a script that did not run cannot
        // pass.
        bool ok = !c.enabled, passcode = !c.enabled;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            shown = d.Item<QComboBox>(P::IDC_USER)->currentText();
            ok = d.GetDlgItem(P::IDC_OK)->isEnabled();
            passcode = d.GetDlgItem(P::IDC_PASSCODE)->isEnabled();
            uitest::Click(d, P::IDC_CANCEL);
        });
        P check(nullptr, nullptr);
        // The prompt gets a pointer to the list, so the list has to live until DoModal has
        // returned.
        check.m_pUsers = &c.users;
        EXPECT_EQ(check.DoModal(), 2);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(ok, c.enabled);
        EXPECT_EQ(passcode, c.enabled);
        // A single user stays selected even though the prompt was cancelled; with none or several,
        // nothing was chosen and the name is empty.
        EXPECT_EQ(check.m_strSelectedUser, c.users.size() == 1 ? c.users[0] : QString());
    }
}

TEST_F(PasswordCheck, ChoosingAUserEnablesOkAndThePasscodeAndLineZeroDisablesThem) {
    const QStringList users = {"Operator", "Supervisor"};
    uitest::OnNextDialog([&](ui::Dialog& d) {
        auto* box = d.Item<QComboBox>(P::IDC_USER);
        box->setCurrentIndex(2);
        EXPECT_TRUE(d.GetDlgItem(P::IDC_OK)->isEnabled());
        EXPECT_TRUE(d.GetDlgItem(P::IDC_PASSCODE)->isEnabled());
        box->setCurrentIndex(0);
        EXPECT_FALSE(d.GetDlgItem(P::IDC_OK)->isEnabled());
        EXPECT_FALSE(d.GetDlgItem(P::IDC_PASSCODE)->isEnabled());
        box->setCurrentIndex(1);
        uitest::Click(d, P::IDC_OK);
    });
    P check(nullptr, nullptr);
    check.m_pUsers = &users;
    EXPECT_EQ(check.DoModal(), 1);
    EXPECT_EQ(check.m_strSelectedUser, "Operator");
    // OK ends the prompt with 1 even when no passcode was typed, so a caller has to look at this
    // flag as well as at the result.
    EXPECT_EQ(check.m_bPasscodeEntered, 0);
}

TEST_F(PasswordCheck, CancelAndMessageFollowTheCallersFlags) {
    const QStringList users = {"Operator"};
    // Entry 1504 replaces the template message and entry 130 the text of the passcode button. A
    // message given by the caller is shown as it is.
    CLanguageTable table{{1504, "Dieses Merkmal ist geschuetzt."}, {130, "PASSCODE EINGEBEN"}};
    struct Case {
        const char* name;
        uint8_t allowCancel;
        uint8_t showMessage;
        QString message;
        QString shownMessage;
    };
    const Case cases[] = {
        {"cancel not allowed, no message", 0, 0, "", ""},
        {"the template message, translated", 1, 1, "", "Dieses Merkmal ist geschuetzt."},
        {"the caller's message is kept", 1, 1, "Only supervisors may do this.", "Only supervisors may do this."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool cancel = false, messageShown = false;
        QString message, button;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            cancel = d.GetDlgItem(P::IDC_CANCEL)->isEnabled();
            messageShown = d.GetDlgItem(P::IDC_MESSAGE)->isVisible();
            message = d.GetDlgItemText(P::IDC_MESSAGE);
            button = d.GetDlgItemText(P::IDC_PASSCODE);
            EXPECT_TRUE(d.Item<ui::PictureButton>(P::IDC_OK)->HasImage());
            // Ended directly because the first case disables Cancel, so a click on it could not
            // close the prompt.
            d.EndDialog(2);
        });
        P check(nullptr, nullptr);
        check.m_pLanguage = &table;
        check.m_pUsers = &users;
        check.m_bAllowCancel = c.allowCancel;
        check.m_bShowMessage = c.showMessage;
        check.m_strMessage = c.message;
        check.DoModal();
        EXPECT_EQ(cancel, c.allowCancel != 0);
        EXPECT_EQ(messageShown, c.showMessage != 0);
        // The text is compared only when the message is visible; for a hidden message the test
        // leaves it open.
        if (c.showMessage) {
            EXPECT_EQ(message, c.shownMessage);
        }
        EXPECT_EQ(button, "PASSCODE EINGEBEN");
    }
}

TEST_F(PasswordCheck, ThePasscodeIsTypedOnTheKeyboardInPasswordModeAndConfirmsTheDialog) {
    const QStringList users = {"Operator"};
    bool masked = false;
    QString prompt;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        // The inner script has to be queued before the click on the passcode button, because that
        // click opens the keyboard and does not return until the keyboard has closed.
        uitest::OnNextDialog([&](ui::Dialog& keyboard) {
            masked = keyboard.Item<QLineEdit>(1000)->echoMode() == QLineEdit::Password;
            prompt = keyboard.GetDlgItemText(1001);
            TypeOnKeyboard(keyboard, "4711");
        }, &d);
        uitest::Click(d, P::IDC_PASSCODE);
    });
    P check(nullptr, nullptr);
    check.m_pUsers = &users;
    // Nobody presses OK on the prompt: confirming the keyboard is enough to end it with 1.
    EXPECT_EQ(check.DoModal(), 1);
    EXPECT_TRUE(masked);
    EXPECT_EQ(prompt, "Enter Passcode");
    EXPECT_EQ(check.m_strPasscode, "4711");
    EXPECT_EQ(check.m_bPasscodeEntered, 1);
    EXPECT_EQ(check.m_bServiceCode, 0);
    // The button shows stars in place of the digits, and its text can still be read after the
    // prompt has ended.
    EXPECT_EQ(check.GetDlgItemText(P::IDC_PASSCODE), "* * * *");
}

TEST_F(PasswordCheck, CancellingTheKeyboardLeavesThePasscodeEmptyAndTheDialogOpen) {
    const QStringList users = {"Operator"};
    bool stillOpen = false;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        uitest::OnNextDialog([&](ui::Dialog& keyboard) { uitest::Click(keyboard, ui::IDCANCEL); }, &d);
        uitest::Click(d, P::IDC_PASSCODE);
        // The click has returned, so the keyboard is closed by now and this sees the prompt alone.
        stillOpen = d.isVisible();
        uitest::Click(d, P::IDC_CANCEL);
    });
    P check(nullptr, nullptr);
    check.m_pUsers = &users;
    EXPECT_EQ(check.DoModal(), 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(check.m_strPasscode.isEmpty());
    EXPECT_EQ(check.m_bPasscodeEntered, 0);
}

TEST_F(PasswordCheck, TheConfiguredServiceCodeIsRecognised) {
    // The line break at the end of the file must not disturb the number.
    WriteFile(m_data / "Secrets" / "ServiceCode", "42\n");
    std::filesystem::permissions(m_data / "Secrets" / "ServiceCode", std::filesystem::perms::owner_read);
    ASSERT_EQ(P::ServiceCode(), 42);
    const QStringList users = {"Service"};
    // Entries are compared as numbers, not as text: 042 equals 42 and counts as the service code,
    // while 421 merely begins with the same digits and does not.
    for (const char* entry : {"42", "042", "421"}) {
        SCOPED_TRACE(entry);
        uitest::OnNextDialog([&](ui::Dialog& d) {
            uitest::OnNextDialog([&](ui::Dialog& keyboard) { TypeOnKeyboard(keyboard, entry); }, &d);
            uitest::Click(d, P::IDC_PASSCODE);
        });
        P check(nullptr, nullptr);
        check.m_pUsers = &users;
        EXPECT_EQ(check.DoModal(), 1);
        EXPECT_EQ(check.m_bServiceCode, std::string(entry) == "421" ? 0 : 1);
    }
}

TEST_F(PasswordCheck, WithoutAConfiguredServiceCodeNoEntryIsOne) {
    // No file has been written yet at this point, so the missing file is tested first.
    EXPECT_FALSE(P::ServiceCode().has_value());
    // A file that holds a number is not enough: 300 is refused and gives no value, just like a
    // missing file.
    WriteFile(m_data / "Secrets" / "ServiceCode", "300");
    std::filesystem::permissions(m_data / "Secrets" / "ServiceCode", std::filesystem::perms::owner_read);
    EXPECT_FALSE(P::ServiceCode().has_value());
}

TEST_F(PasswordCheck, AutoConfirmEndsTheDialogOnItsTimer) {
    const QStringList users = {"Operator", "Supervisor"};
    P check(nullptr, nullptr);
    check.m_pUsers = &users;
    // No script is queued, so only the prompt's own timer can end it. With two users none is
    // selected and OK starts disabled, yet the result is still 1.
    check.m_bAutoConfirm = 1;
    EXPECT_EQ(check.DoModal(), 1);
}

TEST_F(PasswordCheck, AScannedUserCodeIsLeftInTheBarcodeBuffer) {
    struct Case {
        const char* name;
        uint8_t enabled;
        std::string prefix;
        std::string suffix;
        QString typed;  // '\r' is Enter
        QString code;
    };
    // A code counts from the end of its prefix up to Enter or the suffix, neither of which is
    // kept: UR1234 and Enter leave 1234. The prefix matches in either case, so ur55# leaves 55
    // with the suffix #. In xyUR9 the x and y are dropped and 9 remains.
    const Case cases[] = {
        {"ended by Enter", 1, "UR", "", "UR1234\r", "1234"},
        {"ended by the suffix", 1, "UR", "#", "ur55#", "55"},
        {"a longer prefix", 1, "USER-", "", "USER-77\r", "77"},
        {"a first character that is not the prefix's is ignored entirely", 1, "UR", "", "PP123\r", ""},
        {"characters before the prefix are dropped", 1, "UR", "", "xyUR9\r", "9"},
        {"a second scan replaces the first", 1, "UR", "", "UR1\rUR2\r", "2"},
        {"barcodes switched off", 0, "UR", "", "UR1234\r", ""},
    };
    const QStringList users = {"Operator", "Supervisor"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto barcode = std::make_shared<stBarcode>();
        barcode->enabled = c.enabled;
        // PP is set as the prefix of another kind of code, so the case that types PP123 scans
        // something that is valid but not meant for users.
        barcode->partProfilePrefix = "PP";
        barcode->userPrefix = c.prefix;
        barcode->suffix = c.suffix;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            // The scanner types into whichever control has the focus.
            QWidget* target = d.GetDlgItem(P::IDC_USER);
            // Keys are sent one at a time, as a scanner does, and Enter has to go as the Return
            // key rather than as a character.
            for (QChar ch : c.typed) {
                if (ch == '\r')
                    QTest::keyClick(target, Qt::Key_Return);
                else
                    QTest::keyClicks(target, QString(ch));
            }
            // A scan does not close the prompt, so the script ends it; the code is read from the
            // member afterwards.
            d.EndDialog(2);
        });
        P check(nullptr, barcode);
        check.m_pUsers = &users;
        check.DoModal();
        EXPECT_EQ(check.m_strBarcode, c.code);
    }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// The program's count of wrong passcodes on a clock the test moves.
class Backoff : public DialogsTest {
protected:
    // The count belongs to the whole program, so whatever an earlier test left behind is cleared
    // before the fake clock is put in.
    void SetUp() override {
        DialogsTest::SetUp();
        backoff.Accepted();
        backoff.SetClock([this] { return now; });
    }
    // The clock function refers to this fixture and must be taken out before the fixture is
    // destroyed. Clearing the count keeps later prompts in the same program from starting with a
    // wait.
    void TearDown() override {
        backoff.SetClock({});
        backoff.Accepted();
        DialogsTest::TearDown();
    }
    PasscodeBackoff& backoff = PasscodeBackoff::Program();
    // Moves only when a test adds to it, so the remaining times can be compared exactly.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1h;
};

TEST_F(Backoff, EachRefusalAfterTheFreeOnesDoublesTheWaitUpToAMinuteAndARightPasscodeEndsIt) {
    // Two refusals are free, the third costs 2 s and each further one doubles that: the seventh
    // gives 32 s. The eighth would give 64 s and is cut to 60 s. Forty refusals check that a long
    // series stays at the limit instead of overflowing.
    const struct {
        int refusals;
        std::chrono::milliseconds wait;
    } cases[] = {{1, 0ms}, {2, 0ms}, {3, 2s}, {4, 4s}, {5, 8s}, {7, 32s}, {8, 60s}, {40, 60s}};
    for (const auto& c : cases) EXPECT_EQ(PasscodeBackoff::WaitAfter(c.refusals), c.wait) << c.refusals;
    // The clock stands still during the four refusals, so the full 4 s of the fourth one remain.
    for (int i = 0; i < 4; ++i) backoff.Refused();
    EXPECT_EQ(backoff.Remaining(), 4s);
    now += 3s;
    EXPECT_EQ(backoff.Remaining(), 1s);
    now += 1s;
    EXPECT_EQ(backoff.Remaining(), 0ms);
    backoff.Refused();
    EXPECT_EQ(backoff.Remaining(), 8s) << "the series goes on after a wait that ran out";
    backoff.Accepted();
    EXPECT_EQ(backoff.Remaining(), 0ms);
    // This counts as the first refusal of a new series and is free; in the old series it would
    // have been the sixth and cost 16 s.
    backoff.Refused();
    EXPECT_EQ(backoff.Remaining(), 0ms) << "a right passcode starts the series afresh";
}

// A prompt opened during the wait takes no passcode and no OK, says how long
// it waits, and opens by itself when the wait is over.
TEST_F(Backoff, APromptDuringTheWaitTakesNothingUntilItIsOver) {
    // Three is the smallest number of refusals that causes a wait, here 2 s.
    for (int i = 0; i < 3; ++i) backoff.Refused();
    const QStringList users = {"Operator"};
    P check(nullptr, nullptr);
    check.m_pUsers = &users;
    // The caller wants no message, but during the wait the prompt has to show one anyway and hide
    // it again afterwards.
    check.m_bShowMessage = 0;
    // Create returns while the prompt stays open, which lets the test move the clock and look at
    // the controls in between.
    ASSERT_TRUE(check.Create());
    EXPECT_FALSE(check.GetDlgItem(P::IDC_OK)->isEnabled());
    EXPECT_FALSE(check.GetDlgItem(P::IDC_PASSCODE)->isEnabled());
    EXPECT_TRUE(check.GetDlgItem(P::IDC_MESSAGE)->isVisibleTo(&check));
    EXPECT_EQ(check.GetDlgItemText(P::IDC_MESSAGE), "Wrong passcodes: wait 2 s");
    // Calls the handler directly, past the disabled button, so the handler itself has to refuse.
    check.OnCommand(P::IDC_OK);
    EXPECT_TRUE(check.isVisible()) << "OK is refused during the wait";
    now += 2s;
    // Moving the clock changes no control by itself; events have to be processed until the prompt
    // notices that the wait is over.
    ASSERT_TRUE(screenkit::PumpUntil([&] { return check.GetDlgItem(P::IDC_OK)->isEnabled(); }));
    EXPECT_TRUE(check.GetDlgItem(P::IDC_PASSCODE)->isEnabled());
    EXPECT_FALSE(check.GetDlgItem(P::IDC_MESSAGE)->isVisibleTo(&check)) << "the caller's choice again";
    check.OnCommand(P::IDC_OK);
    EXPECT_FALSE(check.isVisible());
}

}  // namespace
