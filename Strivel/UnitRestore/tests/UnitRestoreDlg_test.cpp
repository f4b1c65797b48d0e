// The unit reset dialog headless: what each start shows, and one attempt.

#include <QComboBox>
#include <QLabel>

#include <unistd.h>

#include <functional>

#include "Platform/Ui/tests/UiTest.h"
#include "Strivel/UnitRestore/UnitRestoreDlg.h"
#include "Strivel/UnitRestore/tests/UnitRestoreTest.h"

using namespace unitrestoretest;
namespace fs = std::filesystem;

namespace {

// Opens the dialog from a command line, parsed as the program does it, with workers that run
// against the fixture's fakes.
class UnitRestoreDialog : public UnitFixture {
protected:
    UnitRestoreDialog() { uitest::App(); }
    std::unique_ptr<CUnitRestoreDlg> Open(const char* line) {
        const ParsedCommandLine p = ParseUnitRestoreCommandLine(line);
        // p ends with this function; the dialog can take its address because the constructor
        // copies the numbers. The factory captures the fixture, so the dialog must not outlive the
        // test.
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
    // Asks isHidden and not isVisible, since a child of a dialog that is not on screen is never
    // visible even when it was not hidden itself.
    static bool Shown(const CUnitRestoreDlg& d, int id) { return !d.GetDlgItem(id)->isHidden(); }
};

// Four starts: reset mode, a display-only change, a change within one unit-mode family, and a
// change with every choice open. In "20-2-0-110-0-1" the action is 0 but the hardware is 2, so
// Reset stays shown and the baud list appears, while hardware and link remain disabled.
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
        // In reset mode the unit mode and link boxes are hidden and never filled, so the remaining
        // checks don't apply.
        if (!c.unitModeShown) continue;
        EXPECT_EQ(Texts(*d, CUnitRestoreDlg::IDC_UNIT_MODE), c.unitModes) << c.line;
        EXPECT_EQ(d->Item<QComboBox>(CUnitRestoreDlg::IDC_UNIT_MODE)->currentText(), c.selectedMode) << c.line;
        EXPECT_EQ(d->GetDlgItem(CUnitRestoreDlg::IDC_LINK)->isEnabled(), c.linkEnabled) << c.line;
    }
}

// With the fixture's 25 tries 4 ms apart, the unanswered pause request gives up after about a
// tenth of a second.
TEST_F(UnitRestoreDialog, ResetFromTheDialogRunsOnceAndReportsAFailure) {
    Write(Svs(), "NewHardware,0\r\n");
    // The watchdog runs but never answers: the reset fails before anything changes.
    processes = {{"svwatchdog", 9}};
    auto d = Open("");
    auto* hardware = d->Item<QComboBox>(CUnitRestoreDlg::IDC_HARDWARE);
    hardware->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, so the test emits it to run OnHardwareChanged
    // as a user's choice would.
    emit hardware->activated(2);
    EXPECT_TRUE(Shown(*d, CUnitRestoreDlg::IDC_BAUD)) << "the box shows the baud list";
    ASSERT_TRUE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
    EXPECT_EQ(d->GetDlgItemText(CUnitRestoreDlg::IDC_HEADING), "Reset unit failed.");
    EXPECT_FALSE(d->GetDlgItem(CUnitRestoreDlg::IDC_HARDWARE)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(CUnitRestoreDlg::IDC_RESET)->isEnabled()) << "one attempt only";
    EXPECT_TRUE(d->GetDlgItem(CUnitRestoreDlg::IDC_CLOSE)->isEnabled());
    // The choice was 2; the 0 still in the file shows that the failed pause stopped the reset
    // before any write.
    EXPECT_EQ(Keys(Svs())["NewHardware"], "0");
}

// The service manager of a user it does not let stop the logic (the polkit refusal).
class RefusingServices : public platform::FakeServiceControl {
public:
    bool StopService(const std::string&, std::chrono::milliseconds) override { return false; }
    bool KillService(const std::string&) override { return false; }
};

// First checks that nothing happens without a hardware choice, by button or by direct command,
// then runs two failures at different stages: the stop of the service and the delete of
// CurSettings.
TEST_F(UnitRestoreDialog, ResetNeedsAHardwareChoiceAndEveryFailureIsShown) {
    Write(Svs(), "NewHardware,1\r\n");
    Write(Cur() / "ConfigA.sv", "a");
    {
        auto d = Open("");
        EXPECT_FALSE(d->GetDlgItem(CUnitRestoreDlg::IDC_RESET)->isEnabled()) << "nothing chosen, nothing to reset to";
        EXPECT_FALSE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
        // OnCommand goes past the disabled button, so this exercises the check inside OnReset. No
        // service calls and no failed attempt show that it returned before any work.
        d->OnCommand(CUnitRestoreDlg::IDC_RESET);  // a command that reaches it another way
        EXPECT_TRUE(services.Calls().empty());
        EXPECT_TRUE(fs::exists(Cur() / "ConfigA.sv"));
        EXPECT_EQ(Keys(Svs())["NewHardware"], "1");
        EXPECT_FALSE(d->AttemptFailed());
        auto* hardware = d->Item<QComboBox>(CUnitRestoreDlg::IDC_HARDWARE);
        hardware->setCurrentIndex(0);
        emit hardware->activated(0);
        EXPECT_TRUE(d->GetDlgItem(CUnitRestoreDlg::IDC_RESET)->isEnabled());
    }

    RefusingServices refusing;
    // The refusing fake needs the service registered as running, or there would be nothing to
    // stop.
    refusing.AddService(maintenance::kLogicService, true);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* reason;
        bool asRootToo;  // root deletes whatever the folder's mode says
    } cases[] = {
        {"the service manager refuses the stop", [&] { host.services = &refusing; }, "could not be stopped", true},
        {"the current settings cannot be deleted",
         [&] { fs::permissions(Cur(), fs::perms(0555)); }, "current settings could not be deleted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.asRootToo && ::geteuid() == 0) continue;
        // Puts the normal fake back first, since an earlier case may have replaced it. The worker
        // copies host only when Reset is clicked, so what arrange sets takes effect.
        host.services = &services;
        c.arrange();
        auto d = Open("");
        auto* hardware = d->Item<QComboBox>(CUnitRestoreDlg::IDC_HARDWARE);
        // Index 0 carries hardware 0, which differs from the stored 1, so a write would show up in
        // the NewHardware check below.
        hardware->setCurrentIndex(0);
        emit hardware->activated(0);
        ASSERT_TRUE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
        EXPECT_EQ(d->GetDlgItemText(CUnitRestoreDlg::IDC_HEADING), "Reset unit failed.");
        EXPECT_NE(d->GetDlgItemText(CUnitRestoreDlg::IDC_REASON).toStdString().find(c.reason), std::string::npos)
            << d->GetDlgItemText(CUnitRestoreDlg::IDC_REASON).toStdString();
        EXPECT_TRUE(d->AttemptFailed()) << "the program's exit status says so";
        EXPECT_EQ(Keys(Svs())["NewHardware"], "1") << "nothing else changed";
        // In the delete case ResetToFactory stopped this fake's service and had to start it again;
        // in the refused stop the calls went to the other fake.
        EXPECT_TRUE(services.IsServiceRunning(maintenance::kLogicService)) << "the logic runs again";
        // Gives write permission back so that the folder's files can be deleted again.
        fs::permissions(Cur(), fs::perms(0755));
    }
}

// Action 1 lists both families, which lets the test go from unit mode 1 to 10. No watchdog is in
// the process list, so no pause is requested.
TEST_F(UnitRestoreDialog, ASuccessfulSwitchClosesTheDialog) {
    Write(Svs(), "UnitMode,1\r\nNewHardware,2\r\nHPXEnabled,0\r\n");
    Write(Cur() / "ConfigMachineInputs.sv", "x");
    auto d = Open("1-2-0-110-1-1");
    auto* mode = d->Item<QComboBox>(CUnitRestoreDlg::IDC_UNIT_MODE);
    // No activated signal is needed here, because OnReset reads the unit mode straight from the
    // box.
    mode->setCurrentIndex(mode->findData(10));
    ASSERT_TRUE(uitest::Click(*d, CUnitRestoreDlg::IDC_RESET));
    EXPECT_EQ(d->result(), ui::IDOK);
    EXPECT_EQ(Keys(Svs())["UnitMode"], "10");
    EXPECT_FALSE(fs::exists(Cur())) << "the dialog's switch clears every file";
    // Link mode 0 has no entry, so the box stays unselected and OnReset falls back to 0, equal to
    // the starting value.
    EXPECT_EQ(system.Reboots(), 0) << "the link mode did not change to or from HPX";
}

}  // namespace
