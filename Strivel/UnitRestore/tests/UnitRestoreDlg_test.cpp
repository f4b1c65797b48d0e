// The unit reset dialog headless: what each start shows, and one attempt.

#include <QComboBox>
#include <QLabel>

#include "Platform/Ui/tests/UiTest.h"
#include "Strivel/UnitRestore/UnitRestoreDlg.h"
#include "Strivel/UnitRestore/tests/UnitRestoreTest.h"

using namespace unitrestoretest;
namespace fs = std::filesystem;

namespace {

class UnitRestoreDialog : public UnitFixture {
protected:
    UnitRestoreDialog() { uitest::App(); }
    std::unique_ptr<CUnitRestoreDlg> Open(const char* line) {
        const ParsedCommandLine p = ParseUnitRestoreCommandLine(line);
        auto dialog = std::make_unique<CUnitRestoreDlg>([this] { return Worker(); },
                                                        p.kind == ParsedCommandLine::Kind::Values ? &p.values : nullptr);
        dialog->Create();
        return dialog;
    }
    static QStringList Texts(const CUnitRestoreDlg& d, int id) {
        QStringList texts;
        auto* box = d.Item<QComboBox>(id);
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    }
    static bool Shown(const CUnitRestoreDlg& d, int id) { return !d.GetDlgItem(id)->isHidden(); }
};

TEST_F(UnitRestoreDialog, WhatEachStartShows) {
    struct Case {
        const char* line;
        const char* heading;
        QStringList unitModes;
        QString selectedMode;
        bool hardwareEnabled, unitModeShown, resetShown, linkEnabled, baudShown;
    } cases[] = {
        {"", "Reset unit, please select hardware used", {}, "", true, false, true, false, false},
        {"2-1", "Set Unit Mode", {"KRM900 - 1 Channel", "KRM900 - 2 Channel"}, "KRM900 - 2 Channel", false, true,
         false, false, false},
        {"20-2-0-110-0-1", "Set Unit Mode", {"TDM900 - 1 Channel", "TDM900 - 2 Channel"}, "TDM900 - 2 Channel", false,
         true, true, false, true},
        {"1-2-4-110-1-2", "Set Unit Mode",
         {"KRM900 - 1 Channel", "KRM900 - 2 Channel", "TDM900 - 1 Channel", "TDM900 - 2 Channel"},
         "KRM900 - 1 Channel", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        auto d = Open(c.line);
        EXPECT_EQ(d->GetDlgItemText(CUnitRestoreDlg::IDC_HEADING), c.heading) << c.line;
        EXPECT_EQ(Texts(*d, CUnitRestoreDlg::IDC_HARDWARE), (QStringList{"NI DAQ", "NI DAQ - New", "Vexum DAQ"}));
        EXPECT_EQ(d->GetDlgItem(CUnitRestoreDlg::IDC_HARDWARE)->isEnabled(), c.hardwareEnabled) << c.line;
        EXPECT_EQ(Shown(*d, CUnitRestoreDlg::IDC_UNIT_MODE), c.unitModeShown) << c.line;
        EXPECT_EQ(Shown(*d, CUnitRestoreDlg::IDC_RESET), c.resetShown) << c.line;
        EXPECT_EQ(Shown(*d, CUnitRestoreDlg::IDC_BAUD), c.baudShown) << c.line;
        if (!c.unitModeShown) continue;
        EXPECT_EQ(Texts(*d, CUnitRestoreDlg::IDC_UNIT_MODE), c.unitModes) << c.line;
        EXPECT_EQ(d->Item<QComboBox>(CUnitRestoreDlg::IDC_UNIT_MODE)->currentText(), c.selectedMode) << c.line;
        EXPECT_EQ(d->GetDlgItem(CUnitRestoreDlg::IDC_LINK)->isEnabled(), c.linkEnabled) << c.line;
    }
}

TEST_F(UnitRestoreDialog, ResetFromTheDialogRunsOnceAndReportsAFailure) {
    Write(Svs(), "NewHardware,0\r\n");
    // The watchdog runs but never answers: the reset fails before anything changes.
    processes = {{"svwatchdog", 9}};
    auto d = Open("");
    auto* hardware = d->Item<QComboBox>(CUnitRestoreDlg::IDC_HARDWARE);
    hardware->setCurrentIndex(2);
    emit hardware->activated(2);
    EXPECT_TRUE(Shown(*d, CUnitRestoreDlg::IDC_BAUD)) << "the box shows the baud list";
    ASSERT_TRUE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
    EXPECT_EQ(d->GetDlgItemText(CUnitRestoreDlg::IDC_HEADING), "Reset unit failed.");
    EXPECT_FALSE(d->GetDlgItem(CUnitRestoreDlg::IDC_HARDWARE)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(CUnitRestoreDlg::IDC_RESET)->isEnabled()) << "one attempt only";
    EXPECT_TRUE(d->GetDlgItem(CUnitRestoreDlg::IDC_CLOSE)->isEnabled());
    EXPECT_EQ(Keys(Svs())["NewHardware"], "0");
}

TEST_F(UnitRestoreDialog, ASuccessfulSwitchClosesTheDialog) {
    Write(Svs(), "UnitMode,1\r\nNewHardware,2\r\nHPXEnabled,0\r\n");
    Write(Cur() / "ConfigMachineInputs.sv", "x");
    auto d = Open("1-2-0-110-1-1");
    auto* mode = d->Item<QComboBox>(CUnitRestoreDlg::IDC_UNIT_MODE);
    mode->setCurrentIndex(mode->findData(10));
    ASSERT_TRUE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
    EXPECT_EQ(d->result(), ui::IDOK);
    EXPECT_EQ(Keys(Svs())["UnitMode"], "10");
    EXPECT_FALSE(fs::exists(Cur())) << "the dialog's switch clears every file";
    EXPECT_EQ(system.Reboots(), 0) << "the link mode did not change to or from HPX";
}

}  // namespace
