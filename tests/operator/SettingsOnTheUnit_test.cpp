// The tools modules on the unit: the real logic on the emulated box, the
// operator program's own application, frame and view, and Settings,
// StrivelUSB, CalibrateVZK, TouchKeys and ImageRes loaded by name. The
// operator's keys and clicks drive the screens.
//   - The user manager adds a user with a passcode and the learn right; once
//     logged in, the learn prompt opens without a passcode and the
//     configuration screen asks for another user.
//   - The file manager copies today's automatic log set and a part file to a
//     drive folder and back, and exports the set to CSV on the drive.
//   - The USB menu offers Manage Calibration only while a drive carries the
//     calibration file.
//   - Channel 1 is calibrated from the strokes' peaks in the window the view
//     opens: the logic receives gain and offset, the display record, the
//     corrected peaks and the next run curve's shown peak follow, and the
//     report is a PDF that pdftoppm renders and pdftotext reads the values from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CalibrationReport.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/CalibrateVZK/DlgCalibrate.h"
#include "Strivel/Settings/FileManager.h"
#include "Strivel/Settings/UserManager.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"
#include "Strivel/StrivelUSB/DlgUSBMenu.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/SettingsLaunch.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using settingstest::NextKeyboardTypes;
using settingstest::OnModalWith;

namespace {

constexpr int kLearnPromptChannel1 = 1160;  // the Learn? prompt
constexpr int kPasscodeUser = 1154;         // the passcode prompt

class ToolsOnTheUnit : public testsupport::LogicOnBox {
protected:
    void Start(const BoxEmulatorOptions& o) {
        ::unsetenv("INVOCATION_ID");
        doctest::App();
        StartLogic(1, o);
        ASSERT_FALSE(HasFatalFailure());
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(folders.Data()));
        ASSERT_TRUE(app->InitInstance());
        view = app->Frame()->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
        drive = folders.Data() / "drive";
        fs::create_directories(drive);
        doc->SetDrivePath(drive.string());
        ASSERT_TRUE(doctest::PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }
    std::unique_ptr<CStrivelApp> app;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
    fs::path drive;
};

TEST_F(ToolsOnTheUnit, AUserAddedWithTheLearnRightMayLearnAndIsRefusedTheConfiguration) {
    BoxEmulatorOptions o;
    o.speed = 5;
    Start(o);
    ASSERT_FALSE(HasFatalFailure());
    bool managerSeen = false;
    OnModalWith(CDlgUserManager::IDC_USERS, [&](ui::Dialog& d) {
        auto& manager = static_cast<CDlgUserManager&>(d);
        managerSeen = true;
        NextKeyboardTypes("learner");
        NextKeyboardTypes("1357");
        ASSERT_TRUE(uitest::Click(manager, CDlgUserManager::IDC_ADD));
        ASSERT_TRUE(manager.CurrentUser());
        OnModalWith(1002, [](ui::Dialog& editor) {
            auto* left = editor.Item<QListWidget>(1001);
            for (int row = 0; row < left->count(); ++row)
                if (left->item(row)->text() == "Learn") left->setCurrentRow(row);
            EXPECT_TRUE(uitest::Click(editor, 1006));
            uitest::Click(editor, ui::IDOK);
        });
        ASSERT_TRUE(uitest::Click(manager, CDlgUserManager::IDC_FUNCTIONALITY));
        settingstest::SaveScreen(manager, "Settings-UserManager-OnTheUnit");
        uitest::Click(manager, ui::IDOK);
    });
    // The USB menu's Security button asks the view for the user manager.
    ui::PostMessage(view, UM_OPEN_SETTINGS);
    ASSERT_TRUE(doctest::PumpUntil([&] { return managerSeen && !QApplication::activeModalWidget(); }));

    ASSERT_EQ(doc->LoginUser("learner", "1357", 0), 1) << "the new user logs in with the passcode";
    EXPECT_TRUE(doc->HasPermission(PERM_LEARN, 0));
    EXPECT_FALSE(doc->HasPermission(PERM_CONFIGURATION, 0));

    // The learn right: screen 1162 opens the Learn? prompt at once, and the
    // channel chosen there learns again on the logic.
    const CurvePtr before = doc->m_ChannelData.m_spDisplayedReference[0];
    bool prompted = false;
    OnModalWith(kLearnPromptChannel1, [&](ui::Dialog& prompt) {
        prompted = true;
        uitest::Click(prompt, kLearnPromptChannel1);
    });
    ui::PostMessage(view, UM_SHOW_SCREEN, 0, 1162);
    ASSERT_TRUE(doctest::PumpUntil([&] { return prompted && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(doctest::PumpUntil([&] {
        const CurvePtr now = doc->m_ChannelData.m_spDisplayedReference[0];
        return now && now != before;
    })) << "a new learn curve after the prompt";

    // The configuration right: screen 1006 asks for a user who has it.
    bool askedForPasscode = false;
    OnModalWith(kPasscodeUser, [&](ui::Dialog& passcode) {
        askedForPasscode = true;
        passcode.EndDialog(ui::IDCANCEL);
    });
    ui::PostMessage(view, UM_SHOW_SCREEN, 0, 1006);
    ASSERT_TRUE(doctest::PumpUntil([&] { return askedForPasscode && !QApplication::activeModalWidget(); }));
    EXPECT_FALSE(QApplication::activeModalWidget()) << "no configuration window";
}

TEST_F(ToolsOnTheUnit, TodaysLogSetAndAPartFileGoToADriveFolderAndBack) {
    BoxEmulatorOptions o;
    o.speed = 5;
    Start(o);
    ASSERT_FALSE(HasFatalFailure());
    doc->SendRecord(CObjCmdGeneric(GEN_PART_SAVE, std::string("crimp7")));
    const fs::path parts = folders.Data() / "PartManager";
    ASSERT_TRUE(doctest::PumpUntil([&] { return fs::exists(parts / "crimp7.pp"); })) << "the logic saved no part";
    const fs::path autoLogs = folders.Data() / "StrivelAutoLogs";
    ASSERT_TRUE(doctest::PumpUntil([&] { return !platform::FindFiles(autoLogs, "*.set").empty(); }));
    doctest::Pump(1500ms);
    StopHost();  // the set is no longer written
    const std::string today = platform::FindFiles(autoLogs, "*.set").front().filename().string();
    const std::string base = today.substr(0, today.size() - 4);

    auto runMenuButton = [&](int button, std::function<void(CDlgFileManager&)> script) {
        bool done = false;
        OnModalWith(CDlgUSBMenu::IDC_EXPORT_CURVE, [&](ui::Dialog& menu) {
            OnModalWith(CDlgFileManager::IDC_BOX_LIST, [&](ui::Dialog& d) {
                script(static_cast<CDlgFileManager&>(d));
                uitest::Click(d, ui::IDOK);
            });
            ASSERT_TRUE(uitest::Click(menu, button)) << "menu button " << button;
            settingstest::SaveScreen(menu, "StrivelUSB-Menu");
            uitest::Click(menu, ui::IDOK);
            done = true;
        });
        ui::PostMessage(view, UM_OPEN_USB_MENU);
        ASSERT_TRUE(doctest::PumpUntil([&] { return done && !QApplication::activeModalWidget(); }, 30s));
    };
    fs::create_directories(doc->UsersFolder());
    ASSERT_TRUE(WriteUserFile(doc->UsersFolder() / "keeper.svu", [] {
        stUserRecord r;
        r.bytes[stUserRecord::kMostRights] = 1;
        r.SetPasscode("99");
        return r;
    }()));
    ASSERT_EQ(doc->LoginUser("keeper", "99", 0), 1);

    runMenuButton(CDlgUSBMenu::IDC_AUTO_LOGS, [&](CDlgFileManager& m) {
        m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {today});
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_USB));
        ASSERT_TRUE(settingstest::PumpUntil([&] { return !m.TransferRunning(); }));
        EXPECT_EQ(m.LastFailures(), 0);
        settingstest::SaveScreen(m, "Settings-FileManager-AutoLogs");
        // The CSV export of the set through LogDump, onto the drive.
        m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {today});
        QString closing;
        settingstest::NextMessageAnswers(ui::IDOK, &closing);
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_EXPORT));
        EXPECT_TRUE(closing.startsWith("Log file exported to")) << closing.toStdString();
    });
    const std::string csv = settingstest::ReadFile(drive / "CSVFiles" / (base + ".csv"));
    EXPECT_NE(csv.find("Machine ID"), std::string::npos) << csv.substr(0, 200);
    const fs::path packed = drive / "StrivelAutoLogs" / (base + ".sez");
    ASSERT_TRUE(fs::exists(packed)) << "the set is on the drive, packed";
    runMenuButton(CDlgUSBMenu::IDC_PART_PROFILES, [&](CDlgFileManager& m) {
        m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {"crimp7.pp"});
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_USB));
        ASSERT_TRUE(settingstest::PumpUntil([&] { return !m.TransferRunning(); }));
    });
    EXPECT_EQ(settingstest::ReadFile(drive / "PartManager" / "crimp7.pp"), settingstest::ReadFile(parts / "crimp7.pp"));

    // And back: the part replaces the unit's after the question, the packed set lands beside today's.
    const std::string partBytes = settingstest::ReadFile(parts / "crimp7.pp");
    fs::remove(parts / "crimp7.pp");
    fs::rename(autoLogs / today, folders.Data() / today);
    runMenuButton(CDlgUSBMenu::IDC_PART_PROFILES, [&](CDlgFileManager& m) {
        m.SelectFiles(CDlgFileManager::IDC_USB_LIST, {"crimp7.pp"});
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_BOX));
        ASSERT_TRUE(settingstest::PumpUntil([&] { return !m.TransferRunning(); }));
    });
    EXPECT_EQ(settingstest::ReadFile(parts / "crimp7.pp"), partBytes);
    runMenuButton(CDlgUSBMenu::IDC_AUTO_LOGS, [&](CDlgFileManager& m) {
        m.SelectFiles(CDlgFileManager::IDC_USB_LIST, {base + ".sez"});
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_BOX));
        ASSERT_TRUE(settingstest::PumpUntil([&] { return !m.TransferRunning(); }));
    });
    EXPECT_EQ(settingstest::ReadFile(autoLogs / (base + ".sez")), settingstest::ReadFile(packed));
}

TEST_F(ToolsOnTheUnit, TheUsbMenuOffersManageCalibrationOnlyWhileADriveCarriesTheCalibrationFile) {
    BoxEmulatorOptions o;
    o.speed = 5;
    Start(o);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path plain = folders.Data() / "plain-drive", marked = folders.Data() / "calibration-drive";
    fs::create_directories(plain);
    fs::create_directories(marked);
    std::ofstream(marked / CCommDoc::kCalibrationDriveFile) << "marker";
    std::vector<std::string> mounted;
    doc->m_fnRemovableMountPoints = [&] { return mounted; };
    const struct {
        const char* name;
        std::vector<std::string> drives;
        bool offered;
    } cases[] = {
        {"no drive", {}, false},
        {"a drive without the file", {plain.string()}, false},
        {"a second drive with the file", {plain.string(), marked.string()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mounted = c.drives;
        bool seen = false, offered = false;
        OnModalWith(CDlgUSBMenu::IDC_EXPORT_CURVE, [&](ui::Dialog& menu) {
            offered = menu.GetDlgItem(CDlgUSBMenu::IDC_CALIBRATION)->isVisible();
            seen = true;
            uitest::Click(menu, ui::IDOK);
        });
        ui::PostMessage(view, UM_OPEN_USB_MENU);
        ASSERT_TRUE(doctest::PumpUntil([&] { return seen && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(ToolsOnTheUnit, ChannelOneIsCalibratedFromTheStrokesPeaksAndTheReportShowsTheValues) {
    ASSERT_EQ(std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null"), 0)
        << "pdftotext and pdftoppm (poppler-utils) are needed";
    BoxEmulatorOptions o;
    o.speed = 1.5;
    o.noise = 0.0;
    // Every second stroke is bad, low and high in turn: peaks of 1.4, 2.0 and 2.6.
    o.badEvery = 2;
    o.badKinds = {StrokeFault::LowPeak, StrokeFault::HighPeak};
    Start(o);
    ASSERT_FALSE(HasFatalFailure());
    // The calibrated peaks fail against the reference: the strokes must go on
    // without an OK on the result box.
    doctest::FailOutputsEndByTime(*doc);
    ASSERT_FALSE(HasFatalFailure());
    ::setenv("STRIVEL_PDF_VIEWER", "true", 1);
    // The peak shown (kN) in pounds-force.
    constexpr double kKN = 224.808943;
    auto shownPeak = [&](ui::Dialog& d) { return d.GetDlgItemText(CDlgCalibrate::IDC_PEAK).toDouble() * kKN; };
    // Waits for a stroke near `peak`, then types the device's reading for it on the number pad.
    auto enter = [&](ui::Dialog& d, double peak, double deviceFactor) {
        ASSERT_TRUE(settingstest::PumpUntil([&] {
            return d.GetDlgItem(CDlgCalibrate::IDC_ENTER)->isEnabled() && std::abs(shownPeak(d) - peak) < 20;
        })) << "no stroke near " << peak << " lbf";
        const std::string typed = QString::asprintf("%.3f", shownPeak(d) * deviceFactor / kKN).toStdString();
        OnModalWith(settingstest::kPadPoint, [typed](ui::Dialog& pad) {
            for (char ch : typed) {
                const int id = ch == '.' ? settingstest::kPadPoint : ch == '0' ? 3010 : 3000 + (ch - '0');
                ASSERT_TRUE(uitest::Click(pad, id)) << "pad key " << ch;
            }
            ASSERT_TRUE(uitest::Click(pad, ui::IDOK));
        });
        ASSERT_TRUE(uitest::Click(d, CDlgCalibrate::IDC_ENTER));
    };
    // The device shows 5 % more than the monitor measured.
    constexpr double kDevice = 1.05;
    bool ran = false, closed = false;
    std::shared_ptr<CommandQueue> heldBack;
    OnModalWith(1200, [&](ui::Dialog& info) {
        info.SetDlgItemText(1025, "Kabelwerk Nord");
        info.SetDlgItemText(1029, "SN-E2E");
        settingstest::NextBoxAnswers(settingstest::kBoxYes);
        settingstest::SaveScreen(info, "CalibrateVZK-Information");
        OnModalWith(CDlgCalibrate::IDC_CLEAR, [&](ui::Dialog& cal) {
            struct Close {
                ui::Dialog& d;
                bool& closed;
                ~Close() {
                    d.EndDialog(ui::IDOK);
                    closed = true;
                }
            } close{cal, closed};
            heldBack = doc->HeldBackQueue();
            for (double peak : {1400.0, 2000.0, 2600.0}) {
                EXPECT_FALSE(cal.GetDlgItem(CDlgCalibrate::IDC_CALIBRATE)->isEnabled()) << "fewer than three ranges";
                enter(cal, peak, kDevice);
                if (HasFatalFailure()) return;
            }
            settingstest::SaveScreen(cal, "CalibrateVZK-Calibrating");
            ASSERT_TRUE(uitest::Click(cal, CDlgCalibrate::IDC_CALIBRATE));
            EXPECT_TRUE(cal.GetDlgItem(CDlgCalibrate::IDC_REPORT)->isVisible());
            // Verification: the corrected peaks now read what the device reads.
            for (double peak : {1400.0, 2000.0, 2600.0}) {
                enter(cal, peak * kDevice, 1.0);
                if (HasFatalFailure()) return;
            }
            settingstest::SaveScreen(cal, "CalibrateVZK-Verifying");
            ASSERT_TRUE(uitest::Click(cal, CDlgCalibrate::IDC_REPORT));
            ran = true;
        });
        ASSERT_TRUE(uitest::Click(info, 1200));
    });
    // The view opens the calibration window (as the tools window's Calibrate
    // button asks it to) in the calibration tool mode and ends the mode after.
    ui::PostMessage(view, UM_OPEN_CALIBRATION);
    ASSERT_TRUE(doctest::PumpUntil([&] { return closed && !QApplication::activeModalWidget(); }, 90s));
    ASSERT_TRUE(ran);
    EXPECT_TRUE(heldBack) << "the logic's peaks were not held back for the calibration";
    EXPECT_EQ(doc->HeldBackQueue(), nullptr) << "the tool mode did not end";

    // The logic stores the calibration in channel 1's display record and sends it back.
    auto gui = [&] { return doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI); };
    ASSERT_TRUE(doctest::PumpUntil([&] { return gui() && std::abs(gui()->GetDouble(10) - kDevice) < 0.01; }))
        << "the display record carries no gain near " << kDevice;
    const double gain = gui()->GetDouble(10), offset = gui()->GetDouble(11);
    EXPECT_NEAR(offset, 0.0, 15.0);
    // The run curves that follow show their peaks calibrated.
    const CurvePtr lastBefore = doc->m_ChannelData.m_spDisplayedRun[0];
    ASSERT_TRUE(doctest::PumpUntil([&] {
        const CurvePtr now = doc->m_ChannelData.m_spDisplayedRun[0];
        return now && now != lastBefore;
    })) << "no run curve after the calibration";
    const CCurveBase* panel = view->Panel(0);
    ASSERT_TRUE(panel && panel->m_spDisplayUnits);
    const auto* run = dynamic_cast<const CObjCurveVZK*>(doc->m_ChannelData.m_spDisplayedRun[0].get());
    ASSERT_TRUE(run);
    const double raw = run->GetPeak();
    const double factor = panel->m_spDisplayUnits->GetDouble(3);
    ASSERT_GT(raw, 1000.0);
    EXPECT_NEAR(panel->ToDisplayForce(raw) / (factor * raw), gain + offset / raw, 1e-6);
    EXPECT_NEAR(panel->ToDisplayForce(raw) / (factor * raw), kDevice, 0.02);

    const auto reports = platform::FindFiles(folders.Data() / "Reports", "*.pdf");
    ASSERT_EQ(reports.size(), 1u);
    const fs::path page = folders.Data() / "report-page";
    ASSERT_EQ(std::system(("pdftoppm -png -r 40 -singlefile '" + reports.front().string() + "' '" + page.string() + "'").c_str()), 0)
        << "pdftoppm could not render the report";
    EXPECT_GT(fs::file_size(page.string() + ".png"), 1000u);
    std::string text;
    if (FILE* p = ::popen(("pdftotext -layout '" + reports.front().string() + "' -").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ::pclose(p);
    }
    for (const char* expected : {"Applied Force vs Measured Force", "Kabelwerk Nord", "SN-E2E", "KRM910", "Sample"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    char applied[32];
    std::snprintf(applied, sizeof applied, "%.3f", 2000.0 * kDevice / 224.808943);
    EXPECT_NE(text.find(applied), std::string::npos) << applied << "\n" << text;
    ::unsetenv("STRIVEL_PDF_VIEWER");
}

}  // namespace
