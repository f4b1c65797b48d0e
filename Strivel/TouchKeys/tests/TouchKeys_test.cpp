/*
 * Drives the on-screen keyboard and the number pad through their module's exported functions, as a
 * caller would, and checks the returned code, the out parameters and what the dialogs show. Those
 * calls block until the dialog closes, so a test first registers a script with
 * uitest::OnNextDialog; the script clicks keys in the open dialog and must end it with OK or
 * Cancel. Scripts leave what they saw in locals captured by reference, which are checked once the
 * call has returned. The fixture loads the module and makes a runtime folder for each test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <stdlib.h>

#include <filesystem>

#include "Platform/Module.h"
#include "Platform/Ui/PictureButton.h"
#include "Platform/Ui/ScreenFit.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/TouchKeys.h"

namespace {

// The keys of the keyboard's letters page, in the order of their numbers.
const char kLetters[] = "qwertyuiopasdfghjklzxcvbnm";
constexpr int kShift = 1130, kCaps = 1132, kPage = 1129, kSpace = 1134, kEnter = 1133, kBackspace = 1135;
// Key 1131 is a second shift key on the letters page; on the digits page the same button types 0.
constexpr int kLeft = 1127, kShiftArrow = 1131;

// The number is 1100 plus the letter's place in kLetters: 'q' gives 1100, 'a' gives 1110 and 'm'
// gives 1125. Pass lower-case letters only: find returns npos for anything else and the sum
// becomes 1099.
int LetterKey(char c) { return 1100 + int(std::string_view(kLetters).find(c)); }

// If an ASSERT in SetUp fails, the test body is skipped but TearDown still runs, so TearDown has
// to cope with members that were never filled.
class TouchKeys : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        // mkdtemp needs a name ending in six X characters and overwrites them in place, hence the
        // mutable string.
        std::string t = (std::filesystem::temp_directory_path() / "strivel-touchkeys-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(t.data()));
        // Copied after mkdtemp, since only then does t hold the real folder name that TearDown
        // removes.
        m_runtime = t;
        ::setenv("STRIVEL_RUNTIME_DIR", t.c_str(), 1);
        // The environment variable is already set, so module code that reads it, even while
        // loading, finds the private folder.
        m_module = platform::Module::Load(kTouchKeysModule);
        ASSERT_NE(m_module, nullptr);
        // The three pointers lead into the module and may be called only while m_module holds it.
        m_keyboard = m_module->Function<ShowKeyboardFn>(kShowKeyboard);
        m_pad = m_module->Function<ShowNumberPadFn>(kShowNumberPad);
        m_range = m_module->Function<ShowNumberPadRangeFn>(kShowNumberPadRange);
        ASSERT_TRUE(m_keyboard && m_pad && m_range);
    }
    void TearDown() override {
        // The module goes first, while its folder and the variable still exist for anything it
        // does on unloading.
        m_module.reset();
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
    }

    // Runs the keyboard with `script`; returns its result, `value` in and out.
    uint8_t Keyboard(QString& value, uint8_t password, uint8_t multiLine, uint8_t maxLength,
                     std::function<void(ui::Dialog&)> script, const QString& blankError = {}) {
        // The exported function takes its arguments by address, so even the fixed prompt needs a
        // named object that outlives the call.
        const QString prompt = "Prompt";
        uitest::OnNextDialog(std::move(script));
        return m_keyboard(&blankError, &prompt, &value, &password, &multiLine, &maxLength);
    }

    // The entry has id 1000 in both layouts, but it is a QLineEdit for one line and a
    // QPlainTextEdit for several. The fallback relies on Item giving null when the type does not
    // match.
    static QString Field(ui::Dialog& d) {
        if (auto* line = d.Item<QLineEdit>(1000)) return line->text();
        return d.Item<QPlainTextEdit>(1000)->toPlainText();
    }

    // Presses `key` and returns the text of the big message box it brought up, if any.
    static QString PressExpectingBox(ui::Dialog& d, int key) {
        // This text stays if no box appears, so the caller's comparison fails with a readable
        // value.
        QString text = "<no box>";
        uitest::OnNextDialog([&](ui::Dialog& box) {
            text = box.GetDlgItemText(CBigMessageBox::IDC_TEXT);
            uitest::Click(box, CBigMessageBox::IDC_BUTTON_OK);
        }, &d);
        // The click returns after the box it raised has been closed by the script above, so text
        // is filled by then.
        uitest::Click(d, key);
        // A box that never came leaves its script waiting; end it here.
        return text;
    }

    // Letters are given in lower case because they only select keys; the case that arrives in the
    // field depends on the keyboard's shift and caps lock state.
    static void Type(ui::Dialog& d, const char* letters) {
        for (const char* c = letters; *c; ++c) uitest::Click(d, *c == ' ' ? kSpace : LetterKey(*c));
    }

    std::filesystem::path m_runtime;
    std::unique_ptr<platform::Module> m_module;
    ShowKeyboardFn* m_keyboard = nullptr;
    ShowNumberPadFn* m_pad = nullptr;
    ShowNumberPadRangeFn* m_range = nullptr;
};

// With a limit of 8 the first eight letters just fit. A ninth letter and a space each bring up the
// box and leave the field as it was, and OK still accepts the entry afterwards.
TEST_F(TouchKeys, AtMaximumLengthKeysAndSpaceAreRefusedWithAMessage) {
    QString value;
    QString refusedKey, refusedSpace;
    const uint8_t result = Keyboard(value, 0, 0, 8, [&](ui::Dialog& d) {
        Type(d, "abcdefgh");
        refusedKey = PressExpectingBox(d, LetterKey('i'));
        refusedSpace = PressExpectingBox(d, kSpace);
        EXPECT_EQ(Field(d), "abcdefgh");
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, "abcdefgh");
    EXPECT_EQ(refusedKey, "Value at maximum length");
    EXPECT_EQ(refusedSpace, "Value at maximum length");
}

// The returned text uses \r\n, so abc, the break and def come to 3 + 2 + 3 = 8 characters, exactly
// the limit passed in.
TEST_F(TouchKeys, ALineBreakCountsTwoCharactersAgainstTheLimit) {
    QString value;
    QString refused;
    const uint8_t result = Keyboard(value, 0, 1, 8, [&](ui::Dialog& d) {
        EXPECT_TRUE(d.GetDlgItem(kEnter)->isEnabled());
        Type(d, "abc");
        uitest::Click(d, kEnter);
        Type(d, "def");
        // Seven characters and one more line break would make nine.
        refused = PressExpectingBox(d, kEnter);
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, "abc\r\ndef");
    EXPECT_EQ(refused, "Value at maximum length");
}

// maxLength is 0 here, so the limit of 30 comes with the password flag: thirty presses are taken
// and the next one is refused.
TEST_F(TouchKeys, APasswordHoldsThirtyCharactersShownMasked) {
    QString value;
    QString refused;
    bool masked = false;
    const uint8_t result = Keyboard(value, 1, 0, 0, [&](ui::Dialog& d) {
        masked = d.Item<QLineEdit>(1000)->echoMode() == QLineEdit::Password;
        for (int i = 0; i < 30; ++i) uitest::Click(d, LetterKey('a'));
        refused = PressExpectingBox(d, LetterKey('b'));
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(masked);
    EXPECT_EQ(value, QString(30, 'a'));
    EXPECT_EQ(refused, "Value at maximum length");
}

// Shift lasts for one letter and caps lock until it is pressed again. So after a, shift makes B
// and c is small again; caps lock makes D, shift on top of it makes e, and F follows because caps
// lock is still on.
TEST_F(TouchKeys, ShiftAndCapsLockSetTheCaseAndTheCaptions) {
    QString value;
    QString capsCaption, afterCaption;
    Keyboard(value, 0, 0, 0, [&](ui::Dialog& d) {
        Type(d, "a");
        uitest::Click(d, kShift);
        Type(d, "bc");
        uitest::Click(d, kCaps);
        capsCaption = d.GetDlgItemText(LetterKey('q'));
        Type(d, "d");
        // Caps lock and shift together give lower case, then shift goes off again.
        uitest::Click(d, kShiftArrow);
        EXPECT_EQ(d.GetDlgItemText(LetterKey('q')), "q");
        Type(d, "e");
        afterCaption = d.GetDlgItemText(LetterKey('q'));
        Type(d, "f");
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(value, "aBcDeF");
    EXPECT_EQ(capsCaption, "Q");
    EXPECT_EQ(afterCaption, "Q");
}

// The same buttons carry other characters on the digits page: 1100 types 7, 1103 an ampersand,
// 1131 a 0 and 1124 an underscore. Shift is pressed before the switch so that the final lower-case
// x proves it was dropped.
TEST_F(TouchKeys, TheDigitsPageHasItsOwnKeysAndSwitchingTurnsShiftOff) {
    QString value;
    QString ampersand, pageCaption;
    bool shiftEnabled = true;
    Keyboard(value, 0, 0, 0, [&](ui::Dialog& d) {
        uitest::Click(d, kShift);
        uitest::Click(d, kPage);
        // Qt reads a single & in a caption as a mnemonic mark, so the caption needs two to show
        // one; the key still types one.
        ampersand = d.Item<QPushButton>(1103)->text();
        pageCaption = d.GetDlgItemText(kPage);
        // True if either key is enabled, so the check at the end demands that both are disabled.
        shiftEnabled = d.GetDlgItem(kShift)->isEnabled() || d.GetDlgItem(kCaps)->isEnabled();
        for (int id : {1100, 1103, 1131, 1124}) uitest::Click(d, id);
        uitest::Click(d, kPage);
        // Shift went off with the page switch.
        Type(d, "x");
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(value, "7&0_x");
    EXPECT_EQ(ampersand, "&&");
    EXPECT_EQ(pageCaption, "ABC..");
    EXPECT_FALSE(shiftEnabled);
}

// The field goes from abc to abcd, Left puts the caret before d, x makes abcxd, and two backspaces
// remove x and then c, leaving abd.
TEST_F(TouchKeys, APresetValueIsEditedAtTheCaret) {
    QString value = "abc";
    Keyboard(value, 0, 0, 0, [&](ui::Dialog& d) {
        EXPECT_EQ(Field(d), "abc");
        Type(d, "d");
        uitest::Click(d, kLeft);
        // Delivers events still queued after Left, so that a posted caret move takes effect before
        // x is typed.
        QCoreApplication::sendPostedEvents();
        Type(d, "x");
        uitest::Click(d, kBackspace);
        uitest::Click(d, kBackspace);
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(value, "abd");
}

TEST_F(TouchKeys, AnEmptyEntryIsRefusedWithTheBlankMessageUnlessItIsAPassword) {
    {
        // Without the password flag, OK on an empty entry shows the caller's text and keeps the
        // dialog open, so the script can type n and press OK again.
        QString value;
        QString refused;
        bool stayed = false;
        const uint8_t result = Keyboard(value, 0, 0, 0, [&](ui::Dialog& d) {
            refused = PressExpectingBox(d, ui::IDOK);
            stayed = d.isVisible();
            Type(d, "n");
            uitest::Click(d, ui::IDOK);
        }, "Please enter a name");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(refused, "Please enter a name");
        EXPECT_TRUE(stayed);
        EXPECT_EQ(value, "n");
    }
    {
        // With the password flag, one OK ends the dialog although the entry is empty and a blank
        // message was supplied.
        QString value = "";
        const uint8_t result = Keyboard(value, 1, 0, 0, [&](ui::Dialog& d) { uitest::Click(d, ui::IDOK); },
                                        "Please enter a name");
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(value.isEmpty());
    }
}

// The typed zz stays inside the dialog: Cancel must not write to the caller's string.
TEST_F(TouchKeys, CancelReturnsZeroAndKeepsTheCallersValue) {
    QString value = "kept";
    const uint8_t result = Keyboard(value, 0, 0, 0, [&](ui::Dialog& d) {
        Type(d, "zz");
        uitest::Click(d, ui::IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, "kept");
}

// The keys of the number pad.
constexpr int kPoint = 3011, kClear = 3012, kSign = 3013, kEdit = 3015, kPrompt = 3014;
// Keys 3001 to 3009 are the digits 1 to 9, and 0 follows them as 3010.
int Digit(int d) { return d == 0 ? 3010 : 3000 + d; }

// Takes digits and points only; a minus is made by clicking kSign, not by a character in the text.
void TypeDigits(ui::Dialog& d, const char* text) {
    for (const char* c = text; *c; ++c) uitest::Click(d, *c == '.' ? kPoint : Digit(*c - '0'));
}

QString Entry(ui::Dialog& d) { return d.Item<QLineEdit>(kEdit)->text(); }

// 7 lies above 5, so OK shows the caller's range text and empties the entry. Then 3 and the sign
// key make -3, which is returned both as text and as a number. The prompt is the first two strings
// joined by a space.
TEST_F(TouchKeys, ARangeRefusesAValueOutsideItAndClearsTheEntry) {
    QString text = "unchanged";
    double value = 99;
    QString refused, afterRefusal, prompt;
    const uint8_t decimals = 1, mode = 0;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        prompt = d.GetDlgItemText(kPrompt);
        TypeDigits(d, "7");
        refused = PressExpectingBox(d, ui::IDOK);
        afterRefusal = Entry(d);
        TypeDigits(d, "3");
        uitest::Click(d, kSign);
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(m_range("Limit", "2.0", &text, &value, &decimals, &mode, "Between -5 and 5", -5, 5), 1);
    EXPECT_EQ(prompt, "Limit 2.0");
    EXPECT_EQ(refused, "Between -5 and 5");
    EXPECT_EQ(afterRefusal, "");
    EXPECT_EQ(text, "-3");
    EXPECT_DOUBLE_EQ(value, -3.0);
}

// Limits of 0 and 0 switch the check off, so 12345.5 is accepted and the message text goes unused.
TEST_F(TouchKeys, ARangeOfZeroAndZeroChecksNothing) {
    QString text;
    double value = 0;
    const uint8_t decimals = 1, mode = 0;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        TypeDigits(d, "12345.5");
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(m_range("", "", &text, &value, &decimals, &mode, "never", 0, 0), 1);
    EXPECT_DOUBLE_EQ(value, 12345.5);
}

// In dotted entry the fourth point is dropped, so 192.168.1.1.5 ends as 192.168.1.15. An ordinary
// number keeps its first point alone, so 1.2.3 ends as 1.23.
TEST_F(TouchKeys, TheKeysOfThePadFollowDecimalsAndMode) {
    struct Case {
        const char* name;
        uint8_t decimals;
        uint8_t mode;
        bool point;
        bool sign;
        const char* typed;  // digits and points by key
        const char* shown;
    };
    const Case cases[] = {
        {"dotted entry: three points at most, no sign", 1, 2, true, false, "192.168.1.1.5", "192.168.1.15"},
        {"no decimals: no point", 0, 0, false, true, "12", "12"},
        {"one point in an ordinary number", 1, 0, true, true, "1.2.3", "1.23"},
        {"bit 2: no sign", 1, 4, true, false, "5", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool point = false, sign = false;
        QString shown;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            point = d.GetDlgItem(kPoint)->isEnabled();
            sign = d.GetDlgItem(kSign)->isEnabled();
            for (const char* p = c.typed; *p; ++p) {
                if (*p == '.') d.OnCommand(kPoint);  // pressed even where the finger could not
                else uitest::Click(d, Digit(*p - '0'));
            }
            shown = Entry(d);
            uitest::Click(d, ui::IDCANCEL);
        });
        QString text;
        double value = 0;
        m_pad("", "", &text, &value, &c.decimals, &c.mode);
        EXPECT_EQ(point, c.point);
        EXPECT_EQ(sign, c.sign);
        // For the row without a point, the disabled point key is what gets checked, not the text.
        if (c.point) {
            EXPECT_EQ(shown, c.shown);
        }
    }
}

// The edit box and the pad keep separate texts. Typing changes only the box, so the pad's text is
// still empty when the keys 1 and 2 are clicked, and the result is 12 instead of 12-12.
TEST_F(TouchKeys, TypedCharactersAreFilteredAndTheKeysWorkOnThePadsText) {
    QString text;
    double value = 0;
    const uint8_t decimals = 0, mode = 0;
    QString typed, afterSign, afterSecondSign, afterClear;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        QLineEdit* edit = d.Item<QLineEdit>(kEdit);
        // With no decimals the filter drops a, the point and x, but lets a minus through even at
        // the end, giving 12-.
        QTest::keyClicks(edit, "1a.2-x");
        typed = edit->text();
        // A key press replaces what was typed with the pad's own text.
        TypeDigits(d, "12");
        uitest::Click(d, kSign);
        afterSign = Entry(d);
        uitest::Click(d, kSign);
        afterSecondSign = Entry(d);
        uitest::Click(d, kClear);
        afterClear = Entry(d);
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(m_pad("", "", &text, &value, &decimals, &mode), 1);
    EXPECT_EQ(typed, "12-");
    EXPECT_EQ(afterSign, "-12");
    EXPECT_EQ(afterSecondSign, "12");
    EXPECT_EQ(afterClear, "");
    // An empty entry accepted: empty text, value 0.
    EXPECT_EQ(text, "");
    EXPECT_DOUBLE_EQ(value, 0.0);
}

TEST_F(TouchKeys, CancellingThePadLeavesBothOutParametersAlone) {
    QString text = "old";
    double value = 1.5;
    const uint8_t decimals = 1, mode = 0;
    // Starts true and is combined with each key in turn, so one key with a caption or without an
    // image makes it false.
    bool pictures = true;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        for (int id : {3001, 3010, kPoint, kClear, kSign, int(ui::IDOK), int(ui::IDCANCEL)}) {
            auto* key = d.Item<ui::PictureButton>(id);
            pictures = pictures && key->HasImage() && key->text().isEmpty();
        }
        TypeDigits(d, "9");
        uitest::Click(d, ui::IDCANCEL);
    });
    EXPECT_EQ(m_pad("", "", &text, &value, &decimals, &mode), 0);
    EXPECT_EQ(text, "old");
    EXPECT_DOUBLE_EQ(value, 1.5);
    EXPECT_TRUE(pictures);
}

}  // namespace

namespace {

// The keyboard of one line and of several lines, and the number pad, lie
// within the panel with every key in reach.
TEST_F(TouchKeys, EveryKeyboardFitsThePanel) {
    for (uint8_t multiLine : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(multiLine));
        QString value;
        QStringList faults;
        // Shows that the script ran; if no dialog opened, faults would stay empty and the check on
        // it would pass.
        bool shown = false;
        Keyboard(value, 0, multiLine, 0, [&](ui::Dialog& d) {
            shown = true;
            faults = ui::OffPanel(d);
            uitest::Click(d, ui::IDCANCEL);
        });
        EXPECT_TRUE(shown);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
    }
    QStringList faults;
    bool shown = false;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        shown = true;
        faults = ui::OffPanel(d);
        uitest::Click(d, ui::IDCANCEL);
    });
    QString text;
    double number = 0;
    const uint8_t decimals = 0, mode = 0;
    m_pad("Value", "", &text, &number, &decimals, &mode);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
}

}  // namespace
