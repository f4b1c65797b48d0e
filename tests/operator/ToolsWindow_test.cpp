// The tools window on the unit: the real logic on the emulated box, the
// operator program's own application, frame and view, and ToolBox,
// TouchKeys and ImageRes loaded by name. Screen 1009 opens the window; the
// test presses its buttons and the keys of the number pad and keyboard as
// an operator would. The clock and the adapters are the platform's test
// forms, so the machine the test runs on is never changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <fstream>
#include <sstream>

#include "Platform/NetworkSettings.h"
#include "Platform/SystemClock.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/TestFolders.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;

namespace {

// Control numbers of the tools window and its pages, as an operator sees them.
constexpr int kCalibrate = 1011, kCalibrationInfo = 1200;
constexpr int kSetupMode = 1009, kHeadroom = 1004, kCpk = 1005, kIoStatus = 1001, kAbout = 1003;
constexpr int kBannerCounter = 1057;
constexpr int kAboutUnit = 1002, kAdvancedButton = 1085;
constexpr int kOptionsButton = 1093, kDateNetworkButton = 1088;
constexpr int kLogoutButton = 1063, kUnitNameButton = 1054;
constexpr int kDayButton = 1108, kYearButton = 1109, kHourButton = 1106, kMinuteButton = 1107, kDateUpdate = 1110;
constexpr int kHeadroomValue = 1117, kLearnValue = 1120, kRunValue = 1123;
constexpr int kCpkZone1 = 1126, kCpkMark = 1023;
constexpr int kPadPoint = 3011, kKeyboardEdit = 1000, kPromptUsers = 1154;
const QColor kLampOn(7, 237, 24), kLampOff(255, 255, 255);

// Runs `script` on the next modal dialog that has control `marker`.
void OnModalWith(int marker, std::function<void(ui::Dialog&)> script) {
    QTimer::singleShot(0, [marker, script = std::move(script)]() mutable {
        auto* dialog = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->GetDlgItem(marker)) {
            OnModalWith(marker, std::move(script));
            return;
        }
        script(*dialog);
    });
}

void NextPadTypes(const std::string& text) {
    OnModalWith(kPadPoint, [text](ui::Dialog& pad) {
        for (char ch : text) uitest::Click(pad, ch == '0' ? 3010 : 3000 + (ch - '0'));
        uitest::Click(pad, ui::IDOK);
    });
}

void NextKeyboardTypes(const QString& text) {
    OnModalWith(kKeyboardEdit, [text](ui::Dialog& keys) {
        QTest::keyClicks(keys.GetDlgItem(kKeyboardEdit), text);
        uitest::Click(keys, ui::IDOK);
    });
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Calls `seen` with every event the program's thread handles, before it is handled.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QObject&, QEvent&)> seen) : m_seen(std::move(seen)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* target, QEvent* event) override {
        if (target && event) m_seen(*target, *event);
        return false;
    }

private:
    std::function<void(QObject&, QEvent&)> m_seen;
};

QColor PixelOf(QWidget& page, int x, int y) {
    QApplication::processEvents();
    return page.grab().toImage().pixelColor(x, y);
}

class ToolsWindowOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        ::unsetenv("INVOCATION_ID");
        doctest::App();
        platform::SetSystemClock(&clock);
        network.adapters[0] = {"enp1s0", "10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.1", 0, 5, 0, "aa:bb"};
        platform::SetNetworkSettings(&network);
        BoxEmulatorOptions o;
        o.speed = 5;
        StartLogic(1, o);
        StartApp();
    }
    void StartApp() {
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(folders.Data()));
        ASSERT_TRUE(app->InitInstance());
        view = app->Frame()->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) {
            ADD_FAILURE() << c.toStdString() << ": " << t.toStdString();
        };
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
        platform::SetSystemClock(nullptr);
        platform::SetNetworkSettings(nullptr);
    }
    void WaitForUnit() {
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting() && doc->HasUnitSettings(); }))
            << "no connection";
        ASSERT_TRUE(PumpUntil([&] { return bool(Gui()); })) << "no display record";
    }
    // The administrator: every right, logged in by name and passcode.
    void LogInAdministrator() {
        stUserRecord admin;
        admin.bytes[stUserRecord::kAllRights] = 1;
        admin.SetPasscode("2468");
        std::string error;
        std::filesystem::create_directories(doc->UsersFolder());
        ASSERT_TRUE(WriteUserFile(doc->UsersFolder() / "admin2.svu", admin, &error)) << error;
        ASSERT_EQ(doc->LoginUser("admin2", "2468", 0), 1);
    }
    ObjConfigPtr Gui() const { return doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI); }
    // Opens the tools window with `script` run on it; returns when it closed.
    void WithTools(std::function<void(ui::Dialog&)> script) {
        OnModalWith(kAbout, std::move(script));
        ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1009);
    }
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }
    CurvePtr Learnt() const { return doc->m_ChannelData.m_spDisplayedReference[0]; }

    platform::RecordingSystemClock clock;
    platform::FakeNetworkSettings network;
    std::unique_ptr<CStrivelApp> app;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

TEST_F(ToolsWindowOnTheUnit, TheAdvancedPagesOpenOnlyToAUserWithTheRights) {
    WaitForUnit();
    struct Seen {
        bool advanced = false, setupPrompted = false, bannerShown = false;
    };
    auto look = [&](bool administrator) {
        Seen seen;
        WithTools([&](ui::Dialog& tools) {
            OnModalWith(kAboutUnit, [&](ui::Dialog& about) {
                seen.advanced = about.GetDlgItem(kAdvancedButton)->isEnabled();
                uitest::Click(about, ui::IDOK);
            });
            uitest::Click(tools, kAbout);
            // Set-up mode: the operator is asked for a passcode (and cancels it),
            // the administrator gets the banner at once (and closes it).
            // Only the window that is expected gets a script: one left waiting
            // would act on a later test's windows.
            if (!administrator) {
                OnModalWith(kPromptUsers, [&](ui::Dialog& prompt) {
                    seen.setupPrompted = true;
                    seen.bannerShown = prompt.GetDlgItem(kBannerCounter) != nullptr;
                    prompt.EndDialog(ui::IDCANCEL);
                });
            } else {
                OnModalWith(kBannerCounter, [&](ui::Dialog& banner) {
                    seen.bannerShown = true;
                    seen.setupPrompted = banner.GetDlgItem(kPromptUsers) != nullptr;
                    uitest::Click(banner, ui::IDOK);
                });
            }
            uitest::Click(tools, kSetupMode);
            if (tools.isVisible()) uitest::Click(tools, ui::IDOK);
        });
        return seen;
    };
    const Seen operatorSaw = look(false);
    EXPECT_FALSE(operatorSaw.advanced);
    EXPECT_TRUE(operatorSaw.setupPrompted);
    EXPECT_FALSE(operatorSaw.bannerShown);
    LogInAdministrator();
    const Seen adminSaw = look(true);
    EXPECT_TRUE(adminSaw.advanced);
    EXPECT_FALSE(adminSaw.setupPrompted);
    EXPECT_TRUE(adminSaw.bannerShown);
}

TEST_F(ToolsWindowOnTheUnit, TheSetupBannerCountsTheUnitsCyclesAndClosesItself) {
    WaitForUnit();
    LogInAdministrator();
    // Once the unit has settled (a curve learnt), each of its cycles brings one mode command.
    ASSERT_TRUE(PumpUntil([&] { return Learnt() && Run() && !doc->IsChannelActive(0); }, 40s)) << "nothing learnt";
    // Three cycles, set as the options page sets them: the record is changed
    // and sent to the unit, so a copy the unit sends later carries them too.
    Gui()->SetByte(21, 3);
    ui::SendMessage(view, UM_CONFIG_CHANGED_OPTIONS, UM_CONFIG_CHANGED_OPTIONS, 0);
    // Every text the counter takes, from the moment the banner shows: the
    // unit's cycles reach the banner in posted messages, and on a busy
    // machine several can be handled in one turn of the loop, so the text is
    // read before every event the program handles while the banner is up.
    std::vector<QString> counts;
    QPointer<ui::Dialog> shownBanner;
    // The run curve on show at the first and at the last counted stroke: a
    // held press judges none, so no new run curve comes in between.
    CurvePtr runAtFirst, runAtLast;
    EventWatch watch([&](QObject& target, QEvent& event) {
        if (!shownBanner && event.type() == QEvent::Show)
            if (auto* d = qobject_cast<ui::Dialog*>(&target); d && d->GetDlgItem(kBannerCounter)) shownBanner = d;
        if (!shownBanner) return;
        const QString t = shownBanner->GetDlgItemText(kBannerCounter);
        if (counts.empty() || counts.back() != t) {
            counts.push_back(t);
            if (t == "1/3") runAtFirst = Run();
            if (t == "3/3") runAtLast = Run();
        }
        if (&target == shownBanner && event.type() == QEvent::Hide) shownBanner = nullptr;
    });
    uint64_t strokesAtStart = 0, strokesAtEnd = 0;
    bool forced = false;
    WithTools([&](ui::Dialog& tools) {
        OnModalWith(kBannerCounter, [&](ui::Dialog& banner) {
            // A banner still open after half a minute is closed by hand.
            QTimer::singleShot(30000, &banner, [&] {
                forced = true;
                uitest::Click(banner, ui::IDOK);
            });
        });
        // Counted from the touch that holds the press: on a busy machine the
        // banner can come up after the first held strokes have ended.
        strokesAtStart = box->StrokesStarted();
        uitest::Click(tools, kSetupMode);
        strokesAtEnd = box->StrokesStarted();
    });
    ASSERT_FALSE(counts.empty()) << "no banner";
    EXPECT_EQ(counts.front(), "0/3");
    EXPECT_FALSE(forced) << "the banner did not close at its count; last " << counts.back().toStdString();
    EXPECT_TRUE(std::find(counts.begin(), counts.end(), "1/3") != counts.end() ||
                std::find(counts.begin(), counts.end(), "2/3") != counts.end())
        << "no count between the first and the last";
    // One cycle per stroke: the third is at least under way when the banner goes.
    EXPECT_GE(strokesAtEnd - strokesAtStart, 2u) << "the banner counted more than the strokes";
    ASSERT_TRUE(runAtFirst && runAtLast) << "the first or the last stroke was not seen counted";
    EXPECT_EQ(runAtFirst, runAtLast) << "a set-up stroke was judged as production";
    EXPECT_FALSE(doc->HeldBackQueue()) << "the tool mode ended with the banner";
}

TEST_F(ToolsWindowOnTheUnit, OptionsAndTheUnitNameHoldAcrossARestartAndTheClockIsAsked) {
    WaitForUnit();
    LogInAdministrator();
    const uint8_t logout = Gui()->GetByte(20) == 7 ? 9 : 7;
    const std::string name = "Line 7 press";
    WithTools([&](ui::Dialog& tools) {
        OnModalWith(kAboutUnit, [&](ui::Dialog& about) {
            OnModalWith(kOptionsButton, [&](ui::Dialog& advanced) {
                OnModalWith(kLogoutButton, [&](ui::Dialog& options) {
                    NextPadTypes(std::to_string(logout));
                    uitest::Click(options, kLogoutButton);
                    uitest::Click(options, ui::IDOK);
                });
                uitest::Click(advanced, kOptionsButton);
                OnModalWith(kUnitNameButton, [&](ui::Dialog& page) {
                    NextKeyboardTypes(QString::fromStdString(name));
                    uitest::Click(page, kUnitNameButton);
                    NextPadTypes("2031");
                    uitest::Click(page, kYearButton);
                    NextPadTypes("14");
                    uitest::Click(page, kDayButton);
                    NextPadTypes("6");
                    uitest::Click(page, kHourButton);
                    NextPadTypes("7");
                    uitest::Click(page, kMinuteButton);
                    uitest::Click(page, kDateUpdate);
                    uitest::Click(page, ui::IDOK);
                });
                uitest::Click(advanced, kDateNetworkButton);
                uitest::Click(advanced, ui::IDOK);
            });
            uitest::Click(about, kAdvancedButton);
            uitest::Click(about, ui::IDOK);
        });
        uitest::Click(tools, kAbout);
        uitest::Click(tools, ui::IDOK);
    });

    // The clock was asked once, for the time entered (the month as it stood).
    const auto asked = clock.Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].year, 2031);
    EXPECT_EQ(asked[0].day, 14);
    EXPECT_EQ(asked[0].hour, 6);
    EXPECT_EQ(asked[0].minute, 7);
    EXPECT_EQ(asked[0].second, 0);

    // The logic stores both: the unit name in its settings file, the minutes in the display record.
    const auto svs = folders.Data() / "StrivelServer.svs";
    const auto storedLogout = [&]() -> int {
        const std::string file = ReadAll(folders.Data() / "CurSettings" / "ConfigGUI.0");
        const std::string_view record = strivel::RecordOf(file);
        CObjConfigGUI stored(0);
        if (record.size() < 3 || !stored.Deserialize(reinterpret_cast<const uint8_t*>(record.data()) + 3,
                                                     uint32_t(record.size() - 3)))
            return -1;
        return stored.GetByte(20);
    };
    EXPECT_TRUE(PumpUntil([&] { return ReadAll(svs).find("UnitName," + name + "\r\n") != std::string::npos; }))
        << ReadAll(svs);
    EXPECT_TRUE(PumpUntil([&] { return storedLogout() == logout; })) << storedLogout();

    // Both programs restart; the unit brings the values back.
    app.reset();
    StopHost();
    StartHost();
    StartApp();
    WaitForUnit();
    EXPECT_TRUE(PumpUntil([&] { return Gui() && Gui()->GetByte(20) == logout; }));
    ASSERT_TRUE(doc->m_Config.m_spConfigDevice);
    EXPECT_EQ(doc->m_Config.m_spConfigDevice->GetString(1), name);
}

TEST_F(ToolsWindowOnTheUnit, ThePagesShowWhatTheUnitReports) {
    WaitForUnit();
    ASSERT_TRUE(PumpUntil([&] { return Learnt() && Run() && !doc->IsChannelActive(0); }, 40s)) << "nothing learnt";
    // The forces in the unit of the selected channel's display record.
    const uint8_t unit = Gui()->GetByte(11);
    const auto force = [unit](double lbf) {
        if (unit == 1) return QString::asprintf("%.1f kgf", lbf * 0.45359237);
        if (unit == 2) return QString::asprintf("%.1f N", lbf * 4.448221617233439);
        return unit == 0 ? QString::asprintf("%.1f lbf", lbf) : QString::asprintf("%.1f", lbf);
    };
    struct Shown {
        QString headroom, learnt, run, zone1;
        bool noResult = false;
    } shown;
    double learntPeak = 0, runPeak = 0;
    CurvePtr runAtCpk;
    bool inputsFollow = false, outputsFollow = false, noLampsAtFirst = false;
    WithTools([&](ui::Dialog& tools) {
        // The unit strokes on while a page is open: the page takes each new
        // curve's values from a posted report, so it may show the curve
        // before the document's latest for a moment. Each page is read when
        // it shows what the document holds; the checks below are on that reading.
        OnModalWith(kHeadroomValue, [&](ui::Dialog& page) {
            PumpUntil([&] {
                learntPeak = Learnt()->m_Block.peak;
                runPeak = Run()->m_Block.peak;
                shown.headroom = page.GetDlgItemText(kHeadroomValue);
                shown.learnt = page.GetDlgItemText(kLearnValue);
                shown.run = page.GetDlgItemText(kRunValue);
                return shown.learnt == force(learntPeak) && shown.run == force(runPeak);
            });
            uitest::Click(page, ui::IDOK);
        });
        uitest::Click(tools, kHeadroom);
        OnModalWith(kCpkZone1, [&](ui::Dialog& page) {
            PumpUntil([&] {
                runAtCpk = Run();
                shown.zone1 = page.GetDlgItemText(kCpkZone1);
                shown.noResult = page.GetDlgItem(kCpkMark)->isVisible();
                if (runAtCpk->m_Block.flags & 8) return shown.noResult;
                return shown.zone1 == QString::asprintf("%.2f", double(runAtCpk->m_Block.sigma[0]));
            });
            uitest::Click(page, ui::IDOK);
        });
        uitest::Click(tools, kCpk);
        OnModalWith(ui::IDOK, [&](ui::Dialog& page) {
            if (page.GetDlgItem(kAbout)) return;  // the tools window itself
            noLampsAtFirst = PixelOf(page, 40, 40) != kLampOn && PixelOf(page, 40, 40) != kLampOff;
            // Inputs 1 and 3 driven low: the logic reports them, the page lights them.
            // The logic reports changes once reporting is on: the lines are
            // let go and held again until a report comes.
            for (const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
                 !inputsFollow && std::chrono::steady_clock::now() < end;) {
                box->ReleaseInputs();
                doctest::Pump(300ms);
                box->HoldInputs(0x0A);
                inputsFollow = PumpUntil([&] {
                    return PixelOf(page, 40, 40) == kLampOff && PixelOf(page, 40, 65) == kLampOn &&
                           PixelOf(page, 40, 90) == kLampOff && PixelOf(page, 40, 115) == kLampOn;
                }, 2s);
            }
            if (!inputsFollow)
                for (int k = 0; k < 4; ++k)
                    ADD_FAILURE() << "input " << k + 1 << " lamp " << PixelOf(page, 40, 40 + 25 * k).name().toStdString();
            box->ReleaseInputs();
            // The outputs the logic switches for the strokes show as the box receives them.
            outputsFollow = PumpUntil([&] {
                const auto words = box->Outputs();
                if (words.empty()) return false;
                bool anyOn = false;
                for (int i = 0; i < 4; ++i) {
                    const bool on = (words.back().word >> i) & 1;
                    anyOn = anyOn || on;
                    if ((PixelOf(page, 195, 40 + 25 * i) == kLampOn) != on) return false;
                }
                return anyOn;
            }, 30s);
            uitest::Click(page, ui::IDOK);
        });
        uitest::Click(tools, kIoStatus);
        uitest::Click(tools, ui::IDOK);
    });
    EXPECT_EQ(shown.learnt, force(learntPeak));
    EXPECT_EQ(shown.run, force(runPeak));
    EXPECT_EQ(shown.headroom, QString::asprintf("%.1f%%", (learntPeak - runPeak) / learntPeak * 100.0));
    ASSERT_TRUE(runAtCpk);
    if (runAtCpk->m_Block.flags & 8) {
        EXPECT_TRUE(shown.noResult) << "a curve without a capability value shows the mark";
    } else {
        EXPECT_EQ(shown.zone1, QString::asprintf("%.2f", double(runAtCpk->m_Block.sigma[0])));
    }
    EXPECT_TRUE(noLampsAtFirst) << "input lamps before the first report";
    EXPECT_TRUE(inputsFollow) << "the page did not show the inputs held low";
    EXPECT_TRUE(outputsFollow) << "the page did not show the box's outputs";
}

TEST_F(ToolsWindowOnTheUnit, CalibrateShowsOnlyWhileARemovableDriveCarriesTheCalibrationFile) {
    WaitForUnit();
    testsupport::TempFolder plain("strivel-plain-drive"), marked("strivel-calibration-drive");
    // Only a marker: the module that opens is the program folder's, never this file.
    std::ofstream(marked.Path() / CCommDoc::kCalibrationDriveFile) << "not a module";
    std::vector<std::string> mounted;
    doc->m_fnRemovableMountPoints = [&] { return mounted; };
    struct Seen {
        bool shown = false, enabled = false;
    };
    auto look = [&] {
        Seen seen;
        WithTools([&](ui::Dialog& tools) {
            QWidget* button = tools.GetDlgItem(kCalibrate);
            seen.shown = button && button->isVisible();
            seen.enabled = button && button->isEnabled();
            uitest::Click(tools, ui::IDOK);
        });
        return seen;
    };
    const struct {
        const char* name;
        std::vector<std::string> drives;
        bool shown;
    } cases[] = {
        {"no drive", {}, false},
        {"a drive without the file", {plain.Path().string()}, false},
        {"a drive with the file", {marked.Path().string()}, true},
        {"two drives, one with the file", {plain.Path().string(), marked.Path().string() + "/"}, true},
        {"the drive pulled", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mounted = c.drives;
        const Seen seen = look();
        EXPECT_EQ(seen.shown, c.shown);
        if (c.shown) {
            EXPECT_TRUE(seen.enabled);
        }
    }

    // Pressed, the button closes the tools window and the view opens the
    // calibration window of the module in the program folder.
    mounted = {marked.Path().string()};
    bool calibrationOpened = false;
    WithTools([&](ui::Dialog& tools) {
        OnModalWith(kCalibrationInfo, [&](ui::Dialog& info) {
            calibrationOpened = true;
            info.EndDialog(ui::IDCANCEL);
        });
        ASSERT_TRUE(uitest::Click(tools, kCalibrate));
    });
    EXPECT_TRUE(PumpUntil([&] { return calibrationOpened && !QApplication::activeModalWidget(); }))
        << "no calibration window";
}

}  // namespace
