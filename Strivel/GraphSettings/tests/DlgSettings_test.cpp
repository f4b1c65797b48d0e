// The graph range dialog with the real number pad and message box: values
// inside -20000 to 70000 are written as whole millivolts, others refused with
// the range message; the auto-zoom switch and its picture.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <functional>

#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/tests/DialogsTest.h"
#include "Strivel/GraphSettings/DlgSettings.h"

namespace {

// Runs `script` on the first modal window of type T once it is up.
template <class T>
void OnNextOf(std::function<void(T&)> script) {
    // A window of the wanted type may not be up yet, so the timer arms itself again on each pass
    // of the event loop until one is visible. The script is moved along each time and runs once.
    QTimer::singleShot(0, [script = std::move(script)]() mutable {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return OnNextOf<T>(std::move(script));
        script(*modal);
    });
}

// Pad keys for a typed entry: digits, '.', and '-' for the sign.
void Type(ui::Dialog& pad, const char* entry) {
    // The keys 1 to 9 have consecutive ids from 3001, so '7' gives 3007, while 0 has its own id
    // after them. Other characters are not expected and would land in the digit formula.
    for (const char* c = entry; *c; ++c) {
        if (*c == '-') uitest::Click(pad, 3013);
        else if (*c == '.') uitest::Click(pad, 3011);
        else if (*c == '0') uitest::Click(pad, 3010);
        else uitest::Click(pad, 3001 + (*c - '1'));
    }
}

// One number pad entry and its outcome. The record starts at -500 and 5000 in each case, so a
// refused entry must leave exactly those values.
struct EntryCase {
    const char* name;
    int control;
    const char* typed;
    bool accepted;
    int32_t low, high;  // the record after the entry
    const char* shown;  // the control's text after the entry
};

class DlgSettingsTest : public DialogsTest, public ::testing::WithParamInterface<EntryCase> {};

// Each click that opens a window blocks in that window's modal loop, so the script for the next
// window has to be queued before the click. The scripts therefore nest: settings dialog, then
// number pad, then message box.
TEST_P(DlgSettingsTest, RangeEntry) {
    const auto& c = GetParam();
    stRTGraphSettings settings;
    settings.nGraphMin = -500;
    settings.nGraphMax = 5000;
    CDlgSettings dlg(CDlgSettings::Host::LivePlayback);
    dlg.m_pSettings = &settings;
    QString message, caption, shown;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        OnNextOf<ui::Dialog>([&](ui::Dialog& pad) {
            // The settings dialog is a ui::Dialog as well, so the type alone does not tell it from
            // the pad. If it is the window found, nothing is typed into it.
            if (&pad == &d) return;
            uitest::Click(pad, 3012);  // clear
            Type(pad, c.typed);
            // Armed only for entries that should be refused, because the waiting timer would
            // otherwise keep running with references to this test's locals when no box appears.
            if (!c.accepted) {
                OnNextOf<CBigMessageBox>([&](CBigMessageBox& box) {
                    message = box.GetDlgItemText(CBigMessageBox::IDC_TEXT);
                    caption = box.windowTitle();
                    uitest::Click(box, CBigMessageBox::IDC_BUTTON_OK);
                });
            }
            uitest::Click(pad, ui::IDOK);
        });
        // Returns after the pad and any message box have closed, so the text read next is the
        // final one.
        uitest::Click(d, c.control);
        shown = d.GetDlgItemText(c.control);
        uitest::Click(d, ui::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(settings.nGraphMin, c.low);
    EXPECT_EQ(settings.nGraphMax, c.high);
    EXPECT_EQ(shown, c.shown);
    if (c.accepted) {
        // An empty message stands for "no box appeared", as only the box script fills it.
        EXPECT_TRUE(message.isEmpty());
    } else {
        EXPECT_EQ(message, "Parameter must be within range: -20000 to 70000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DlgSettingsTest,
    ::testing::Values(EntryCase{"UpperEndAccepted", 1044, "70000", true, -500, 70000, "70000"},
                      EntryCase{"JustAboveRefusedBeforeRounding", 1044, "70000.5", false, -500, 5000, "5000"},
                      EntryCase{"AboveRefused", 1044, "70001", false, -500, 5000, "5000"},
                      EntryCase{"JustBelowLowerEndRefused", 1043, "-20000.9", false, -500, 5000, "-500"},
                      EntryCase{"FractionCutTowardZero", 1043, "-19999.9", true, -19999, 5000, "-19999.9"},
                      EntryCase{"LowAboveHighAccepted", 1043, "6000", true, 6000, 5000, "6000"}),
    [](const auto& info) { return std::string(info.param.name); });

class DlgSettingsOther : public DialogsTest {};

// Digits are typed before cancelling so that there is an entry to discard. Both the record and the
// button must keep the default of -5000.
TEST_F(DlgSettingsOther, CancelledPadChangesNothing) {
    stRTGraphSettings settings;
    CDlgSettings dlg(CDlgSettings::Host::TuneMode);
    dlg.m_pSettings = &settings;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        OnNextOf<ui::Dialog>([&](ui::Dialog& pad) {
            if (&pad == &d) return;
            Type(pad, "123");
            uitest::Click(pad, ui::IDCANCEL);
        });
        uitest::Click(d, CDlgSettings::IDC_RANGE_LOW);
        EXPECT_EQ(d.GetDlgItemText(CDlgSettings::IDC_RANGE_LOW), "-5000");
        EXPECT_NE(d.GetDlgItem(CDlgSettings::IDC_AUTO_ZOOM_LABEL_TUNE), nullptr);
        // No language table is set, so the tune mode title falls back to its default text.
        EXPECT_EQ(d.windowTitle(), "Settings");
        uitest::Click(d, ui::IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(settings.nGraphMin, -5000);
}

TEST_F(DlgSettingsOther, AutoZoomTogglesWithItsPicture) {
    stRTGraphSettings settings;
    settings.bAutoZoom = 0;
    CDlgSettings dlg(CDlgSettings::Host::LivePlayback);
    dlg.m_pSettings = &settings;
    struct Seen {
        bool image, checked;
        uint8_t value;
    };
    // Holds three snapshots: the state on opening, after the first click and after the second.
    // They are taken while the dialog runs and checked once it has closed.
    std::vector<Seen> seen;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        auto* button = d.Item<ui::PictureButton>(CDlgSettings::IDC_AUTO_ZOOM);
        ASSERT_NE(button, nullptr);
        seen.push_back({button->HasImage(), button->isChecked(), settings.bAutoZoom});
        for (int i = 0; i < 2; ++i) {
            uitest::Click(d, CDlgSettings::IDC_AUTO_ZOOM);
            seen.push_back({button->HasImage(), button->isChecked(), settings.bAutoZoom});
        }
        EXPECT_NE(d.GetDlgItem(CDlgSettings::IDC_AUTO_ZOOM_LABEL_PLAYBACK), nullptr);
        uitest::Click(d, ui::IDOK);
    });
    dlg.DoModal();
    // Stops the test here if the script did not finish, since the checks below index all three
    // entries.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].image || seen[0].checked);
    // Picture, checked state and record must change together. Starting from 0, the first click
    // gives 1 and the second returns to 0.
    EXPECT_TRUE(seen[1].image && seen[1].checked);
    EXPECT_EQ(seen[1].value, 1);
    EXPECT_FALSE(seen[2].image || seen[2].checked);
    EXPECT_EQ(seen[2].value, 0);
}

// Both hosts translate the range label through text 1516, but only tune mode takes its title from
// text 1511. Playback keeps "Settings" even though the table has an entry for it.
TEST_F(DlgSettingsOther, LanguageTexts) {
    CLanguageTable table{{1516, "Bereich (mV)"}, {1511, "Einstellungen"}};
    stRTGraphSettings settings;
    for (auto host : {CDlgSettings::Host::LivePlayback, CDlgSettings::Host::TuneMode}) {
        CDlgSettings dlg(host);
        dlg.m_pSettings = &settings;
        // The table has to be in place before DoModal, because the texts are looked up while the
        // dialog initialises.
        dlg.m_pLanguage = &table;
        QString label, title;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            label = d.GetDlgItemText(CDlgSettings::IDC_RANGE_LABEL);
            title = d.windowTitle();
            uitest::Click(d, ui::IDOK);
        });
        dlg.DoModal();
        EXPECT_EQ(label, "Bereich (mV)");
        EXPECT_EQ(title, host == CDlgSettings::Host::TuneMode ? "Einstellungen" : "Settings");
    }
}

}  // namespace
