// The unit walked as its operator walks it on the first day, by touch: the
// main screen shows judged strokes, the admin logs in with the passcode the first start made (Secrets/AdminPasscode
// of the data folder), saves barcode options and finds them again after the
// operator program was restarted, lists today's log set in the file manager
// of the USB menu, and calibrates the unit with strokes of the device's forces
// (the box brought to each force in turn), to a gain near 1, and lists the
// calibration report that the calibration wrote.
// Every file the screens write is looked for in the data folder as well.
//
// The same walk checks an installed unit: scripts/check-package.sh runs this
// program as an operator of the installation (STRIVEL_ROAD_INSTALLED, see
// RoadKit.h), with the drive it made (STRIVEL_ROAD_DRIVE).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/RoadKit.h"
#include "tests/support/SlowBuild.h"

using namespace std::chrono_literals;
using roadkit::Unit;
using roadkit::Window;
namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = 30s * testsupport::kSlowBuildFactor;
constexpr auto kToJudged = 120s * testsupport::kSlowBuildFactor;  // the program up, learning done, on a loaded machine

const QColor kDialog(211, 228, 250);
// The verdict field of the main screen and its colour for a pass.
const QRect kVerdict(684, 374, 12, 40);
const QColor kPass(20, 200, 20);

// The status bar along the bottom of the main screen: MENU, the login
// picture, the USB button (shown while a drive is in).
const QPoint kMenuButton(36, 454), kLoginButton(462, 455), kUsbButton(779, 454);

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's text without the line end.
std::string FirstLine(const fs::path& file) {
    std::string line = ReadText(file);
    line = line.substr(0, line.find_first_of("\r\n"));
    return line;
}

// The part of a picture that shows a control (for comparing what it shows).
QImage Crop(const QImage& shot, const Window& window, const QRect& control) {
    return shot.copy(control.translated(window.rect.topLeft()));
}

// The keyboard of TouchKeys: the page key, the keys of the first three rows,
// the key that carries "0" on the page of digits and signs, OK.
const QPoint kPageKey(73, 314), kKeyOk(634, 314), kZeroKey(568, 252);
QPoint Key(int index) {  // the index-th character key, 0 to 25, in the template's order
    if (index < 10) return {40 + 66 * index, 128};
    if (index < 19) return {40 + 66 * (index - 9), 190};
    return {40 + 66 * (index - 18), 252};
}
// Where a digit is on the page of digits and signs ("789&'@:\\[]456()$#!-123%._~").
QPoint DigitKey(char digit) {
    const std::string page = "789&'@:\\[]456()$#!-123%._~";
    return digit == '0' ? kZeroKey : Key(int(page.find(digit)));
}
QPoint LetterKey(char letter) { return Key(int(std::string("qwertyuiopasdfghjklzxcvbnm").find(letter))); }

// The big message box: its Yes and OK buttons.
const QPoint kBoxYes(75, 241), kBoxOk(465, 241);

// The menu's column (drawn in the dialog colour where no button is), its
// button of the tools; the tools window's About and OK; About's ADV, "View
// Calibration" and OK; the ADVANCED page's "Barcode Options" and OK.
const QRect kMenuColumn(4, 4, 10, 380);
const QPoint kMenuTools(53, 355);
const QPoint kToolsAbout(112, 375), kToolsOk(324, 375), kToolsCalibrate(324, 47);
const QPoint kAboutAdvanced(110, 297), kAboutCalibration(110, 233), kAboutOk(380, 435);
const QPoint kAdvancedBarcodes(447, 330), kAdvancedOk(520, 415);
// The barcode options page: the enable toggle, the user prefix, OK.
const QRect kBarcodeToggle(10, 10, 60, 40), kUserPrefix(200, 60, 110, 40);
const QPoint kBarcodeOk(160, 320);
// The USB button's place; the USB menu's "Manage Auto Logs", "Manage
// Calibration" and OK; the file manager's first row of the unit's files and
// its close button.
const QRect kUsbArea(764, 436, 30, 38);
const QPoint kUsbAutoLogs(630, 120), kUsbCalibration(380, 240), kUsbOk(695, 362);
const QRect kFirstRow(14, 42, 300, 22);
const QPoint kFilesClose(745, 447);
// The calibration: the information page's start; the calibration page's
// peak, Enter, the button that calibrates and then writes the report, OK;
// the number pad's keys (a digit's, the point, OK).
const QPoint kInfoStart(465, 445);
const QRect kPeak(150, 45, 200, 45), kCalibrationTitle(10, 8, 620, 30);
const QPoint kEnter(605, 143), kCalibrateOrReport(110, 446), kCalibrationOk(585, 447);
QPoint PadKey(char c) {
    static const std::map<char, QPoint> keys = {
        {'7', {0, 0}}, {'8', {1, 0}}, {'9', {2, 0}}, {'4', {0, 1}}, {'5', {1, 1}}, {'6', {2, 1}},
        {'1', {0, 2}}, {'2', {1, 2}}, {'3', {2, 2}}, {'0', {0, 3}}, {'.', {1, 3}}, {'=', {3, 2}}};
    const QPoint k = keys.at(c);
    return {52 + 88 * k.x(), 153 + 72 * k.y()};
}
// The list of files to pick from (About's "View Calibration"): its first row, its cancel.
const QRect kListFirstRow(20, 80, 330, 20);
const QPoint kListCancel(370, 392);

// The box's strokes as the walk starts its box: their peak, in pounds-force
// as the calibration page reads them (the driver's units are thousands).
constexpr double kBoxPeakPounds = 2000.0;
constexpr double kPoundsPerKN = 224.808943;
// The calibration's device forces in kN (as the pad takes them), one of each
// range the calibration needs, in the order they are entered; each starts
// with another character than the one before, 8.9 kN (the box's own peak)
// before the first. The verification after the calibration enters them again.
const char* const kDeviceForces[] = {"6.5", "12.5", "2.5"};

// A dark pixel: the text of a field.
bool Dark(QRgb p) { return qGray(p) < 100; }
// A field shows some text.
bool ShowsText(const QImage& field) {
    int n = 0;
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x) n += Dark(field.pixel(x, y)) ? 1 : 0;
    return n > 10;
}
// The part of a field with a left-aligned number that holds its first
// character: from its first dark column, a third of the field's height wide.
QImage LeadingCharacter(const QImage& field) {
    for (int x = 0; x < field.width(); ++x)
        for (int y = 0; y < field.height(); ++y)
            if (Dark(field.pixel(x, y))) return field.copy(x, 0, field.height() / 3, field.height());
    return field.copy(0, 0, field.height() / 3, field.height());
}

// Pixels that differ plainly (not by a hover's shade) between two pictures of a control.
int PlainlyDifferent(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            n += d > 60 ? 1 : 0;
        }
    return n;
}
bool Shows(const QImage& a, const QImage& b) { return PlainlyDifferent(a, b) * 200 <= a.width() * a.height(); }
// A text changed (one digit of a number will do).
bool Changed(const QImage& a, const QImage& b) { return PlainlyDifferent(a, b) > 8; }

// The barcode options page is drawn: its labels stand on their own colour.
bool BarcodePagePainted(const QImage& shot, const Window& page) {
    return roadkit::Share(shot, QRect(80, 14, 200, 30).translated(page.rect.topLeft()), QColor(215, 230, 249), 6) > 0.5;
}

// The first channel's gain and offset in the logic's calibration file, once it holds them.
std::optional<std::pair<double, double>> StoredCalibration(const fs::path& file) {
    const std::string bytes = ReadText(file);
    if (bytes.size() < 33) return std::nullopt;
    double gain = 0, offset = 0;
    std::memcpy(&gain, bytes.data() + 1, sizeof gain);
    std::memcpy(&offset, bytes.data() + 25, sizeof offset);
    return std::pair(gain, offset);
}

// The names of the files in `folder` that hold `part`.
std::vector<std::string> FilesIn(const fs::path& folder, const std::string& part) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().filename().string().find(part) != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

class UnitWalk : public ::testing::Test {
protected:
    void TearDown() override {
        unit.Stop();
        if (drive) roadkit::RemoveRemovableDrive(*drive);
    }

    // Waits for a window to be the top one; a failure names the picture.
    Window Top(const std::string& type, std::chrono::milliseconds limit = kLimit) {
        std::optional<Window> w = unit.WaitForTop(type, limit);
        if (!w) {
            ADD_FAILURE() << "no " << type << " on top: " << unit.Keep(unit.Shot(), "no-" + type);
            return {};
        }
        return *w;
    }
    void TapIn(const Window& w, QPoint at) { unit.Tap(w.rect.topLeft() + at); }
    void Picture(const std::string& name) { unit.Keep(unit.Shot(), std::to_string(++m_pictures) + "-" + name); }

    // The top window once it is none of `types` (a keyboard, a box).
    Window TopOtherThan(const std::vector<std::string>& types) {
        const std::optional<Window> top = unit.WaitForTopOtherThan(types, kLimit);
        if (!top) ADD_FAILURE() << "nothing new came on top: " << unit.Keep(unit.Shot(), "nothing-new");
        return top.value_or(Window{});
    }

    // The admin logs in from the status bar: the user list, the passcode typed
    // on the keyboard's page of digits; the prompt closes once it is typed.
    void LogInAsAdmin(const std::string& passcode) {
        unit.Tap(kLoginButton);
        const Window login = Top("CPasswordCheck");
        ASSERT_FALSE(login.type.empty()) << "the login picture opened no login prompt";
        // On a fresh unit admin is the one user who logs in: the list shows him chosen.
        Picture("login");
        TapIn(login, {260, 183});  // the passcode
        const Window keyboard = TopOtherThan({"CPasswordCheck", "CMainFrame"});
        ASSERT_FALSE(keyboard.type.empty()) << "no keyboard for the passcode";
        TapIn(keyboard, kPageKey);
        for (char digit : passcode) TapIn(keyboard, DigitKey(digit));
        Picture("passcode");
        TapIn(keyboard, kKeyOk);
        ASSERT_TRUE(unit.WaitForNo("CPasswordCheck", kLimit))
            << "the login prompt stayed: " << unit.Keep(unit.Shot(), "login-stayed");
        // A wrong passcode or a missing right is told in a box.
        const std::vector<Window> windows = unit.Windows();
        ASSERT_TRUE(!windows.empty() && windows.front().type == "CMainFrame")
            << "the login was refused: " << windows.front().type << " " << unit.Keep(unit.Shot(), "login-refused");
    }

    // MENU, then the tools' button of the menu: the tools window.
    Window OpenTools() {
        unit.Tap(kMenuButton);
        EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Share(s, kMenuColumn, kDialog) < 0.5; }, kLimit))
            << "the menu did not open: " << unit.Keep(unit.Shot(), "no-menu");
        Picture("menu");
        unit.Tap(kMenuTools);
        return Top("CToolBox");
    }

    // The tools, About, ADV, "Barcode Options".
    Window OpenBarcodeOptions() {
        const Window tools = OpenTools();
        if (tools.type.empty()) return {};
        TapIn(tools, kToolsAbout);
        const Window about = Top("CAbout");
        if (about.type.empty()) return {};
        TapIn(about, kAboutAdvanced);
        const Window advanced = Top("CAdvanced");
        if (advanced.type.empty()) return {};
        Picture("advanced");
        TapIn(advanced, kAdvancedBarcodes);
        return Top("CDlgBarcodeOptions");
    }

    // Closes the ADVANCED page, About and the tools, back to the main screen.
    void CloseToMain() {
        for (const auto& [type, ok] : {std::pair<std::string, QPoint>{"CAdvanced", kAdvancedOk}, {"CAbout", kAboutOk},
                                      {"CToolBox", kToolsOk}}) {
            const Window w = Top(type);
            ASSERT_FALSE(w.type.empty());
            TapIn(w, ok);
            ASSERT_TRUE(unit.WaitForNo(type, kLimit)) << type << " stayed: " << unit.Keep(unit.Shot(), "stayed");
        }
    }

    // Brings the box's strokes to `part` of their peak and waits until the
    // calibration page shows a peak of them, told from the strokes before by
    // its first character. The box keeps that force until another is asked.
    void StrokesOfForce(const Window& page, double part, const std::string& what) {
        QImage before;
        ASSERT_TRUE(unit.WaitForScreen([&](const QImage& s) { return ShowsText(before = Crop(s, page, kPeak)); }, kLimit))
            << "the page shows no peak: " << unit.Keep(unit.Shot(), "no-peak");
        ASSERT_TRUE(unit.SetBoxPeak(part)) << "the box takes no new force";
        ASSERT_TRUE(unit.WaitForScreen(
            [&](const QImage& s) { return Changed(LeadingCharacter(Crop(s, page, kPeak)), LeadingCharacter(before)); }, kLimit))
            << "no peak of the strokes of " << what << ": " << unit.Keep(unit.Shot(), "no-new-peak");
    }

    // One pair of the calibration: strokes of the device's force `kN`, then
    // the value typed on the number pad. Whichever of those strokes the page
    // pairs with the value (more may come while the pad is open) has that force.
    void EnterDeviceValue(const Window& page, const std::string& kN) {
        ASSERT_NO_FATAL_FAILURE(StrokesOfForce(page, std::stod(kN) * kPoundsPerKN / kBoxPeakPounds, kN + " kN"));
        TapIn(page, kEnter);
        const Window pad = TopOtherThan({"CDlgCalibrate"});
        ASSERT_FALSE(pad.type.empty()) << "no number pad for the device's value";
        for (char c : kN) TapIn(pad, PadKey(c));
        TapIn(pad, PadKey('='));
        ASSERT_TRUE(unit.WaitForTop("CDlgCalibrate", kLimit)) << "the number pad stayed: " << unit.Keep(unit.Shot(), "pad");
    }

    // The program saw the drive: the status bar shows the USB button. (A drive
    // seen after a login by passcode logs that user out, as a drive without a
    // user file leaves nobody logged in: the operator logs in once it is seen.)
    void WaitForTheDrive() {
        EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Share(s, kUsbArea, kDialog) < 0.5; }, kLimit))
            << "no USB button for the drive: " << unit.Keep(unit.Shot(), "no-usb-button");
    }

    // The box of a failed stroke, when one is on top and active.
    std::optional<Window> ResultBox() const {
        const std::vector<Window> windows = unit.Windows();
        if (!windows.empty() && windows.front().type == "CBigMessageBox" && windows.front().active) return windows.front();
        return std::nullopt;
    }
    // Answers the box of a failed stroke with OK, once it is on top.
    void AnswerResultBox(const Window& box) {
        TapIn(box, kBoxOk);
        roadkit::WaitUntil([&] { const std::optional<Window> b = ResultBox(); return !b || b->rect != box.rect; }, kLimit);
    }
    // Taps `at` in `w` until `done` holds. On a calibrated unit the strokes
    // may fail: the box of a failed stroke can come on top before the tap (it
    // takes the touch) or after it (it covers what the tap opened); either way
    // it is answered, and the tap made again when it did not get through.
    bool TapThrough(const Window& w, QPoint at, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 4 * kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const std::optional<Window> box = ResultBox()) AnswerResultBox(*box);
            TapIn(w, at);
            std::optional<Window> box;
            roadkit::WaitUntil([&] { return done() || (box = ResultBox()).has_value(); }, kLimit);
            if (!box) return done();
            AnswerResultBox(*box);
            if (done()) return true;
        }
        return false;
    }
    bool OnTop(const std::string& type) const {
        const std::vector<Window> windows = unit.Windows();
        return !windows.empty() && windows.front().type == type && windows.front().active;
    }
    bool Gone(const std::string& type) const {
        for (const Window& w : unit.Windows())
            if (w.type == type) return false;
        return true;
    }
    // The list window `w` is on top and its first row holds something (a box
    // of a failed stroke over it does not count).
    bool ShowsARow(const Window& w, QRect firstRow) {
        return unit.WaitForScreen(
            [&](const QImage& s) { return OnTop(w.type) && roadkit::Share(s, firstRow.translated(w.rect.topLeft()), Qt::white) < 0.97; },
            kLimit);
    }
    // Taps `at` in `w` until a window of `type` is on top; its state (a failure names the picture).
    Window OpenThrough(const Window& w, QPoint at, const std::string& type) {
        if (!TapThrough(w, at, [&] { return OnTop(type); })) {
            ADD_FAILURE() << "no " << type << " on top: " << unit.Keep(unit.Shot(), "no-" + type);
            return {};
        }
        return Top(type);
    }
    // Taps `at` in `w` until no window of `type` is open.
    void CloseThrough(const Window& w, QPoint at, const std::string& type) {
        EXPECT_TRUE(TapThrough(w, at, [&] { return Gone(type); })) << type << " stayed: " << unit.Keep(unit.Shot(), "stayed");
    }

    // MENU, then the tools' button, until the tools window is on top: the box
    // of a failed stroke closes the menu under it, so the menu is opened again.
    Window OpenToolsThrough(const Window& main) {
        const auto menuOpen = [&] { return roadkit::Share(unit.Shot(), kMenuColumn, kDialog) < 0.5; };
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!TapThrough(main, kMenuButton, menuOpen)) continue;
            Picture("menu");
            TapIn(main, kMenuTools);
            std::optional<Window> box;
            roadkit::WaitUntil([&] { return OnTop("CToolBox") || (box = ResultBox()).has_value(); }, kLimit);
            if (box) AnswerResultBox(*box);
            if (OnTop("CToolBox")) return Top("CToolBox");
        }
        ADD_FAILURE() << "no CToolBox on top: " << unit.Keep(unit.Shot(), "no-CToolBox");
        return {};
    }

    // The status bar's USB button: the USB menu.
    Window OpenUsbMenu() {
        WaitForTheDrive();
        unit.Tap(kUsbButton);
        const Window usb = Top("CDlgUSBMenu");
        Picture("usb-menu");
        return usb;
    }

    Unit unit;
    std::optional<fs::path> drive;  // the USB stick, when one could be put in
    int m_pictures = 0;
};

TEST_F(UnitWalk, TheAdminLogsInAndFindsTheBarcodeOptionsAfterARestartAndTheLogsOfToday) {
    // The file manager is the USB menu's, which comes with a drive.
    std::string noDrive;
    drive = roadkit::MakeRemovableDrive(&noDrive);
    roadkit::UnitOptions options;
    options.firstStart = !unit.Installed();
    ASSERT_NO_FATAL_FAILURE(unit.Start(options));
    const fs::path data = unit.DataFolder();
    const std::string passcode = FirstLine(data / "Secrets" / "AdminPasscode");
    ASSERT_GE(passcode.size(), 6u) << "no admin passcode in " << data / "Secrets";
    ASSERT_TRUE(roadkit::WaitUntil([&] { return fs::exists(data / "Users" / "admin.svu"); }, kLimit))
        << "the program made no admin user in " << data / "Users";
    testsupport::CommandClient station = unit.Station();
    ASSERT_TRUE(roadkit::NextJudged(station, kToJudged)) << "no stroke was judged";
    station.Close();
    // The program is connected: its main screen shows the verdicts.
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Filled(s, kVerdict, kPass); }, kToJudged))
        << "the main screen shows no passing stroke: " << unit.Keep(unit.Shot(), "no-verdict");
    Picture("main");
    if (drive) WaitForTheDrive();
    ASSERT_NO_FATAL_FAILURE(LogInAsAdmin(passcode));

    // Barcodes on, the user prefix one letter longer, saved.
    Window page = OpenBarcodeOptions();
    ASSERT_FALSE(page.type.empty()) << "the admin cannot reach the barcode options";
    QImage shot;
    ASSERT_TRUE(unit.WaitForScreen([&](const QImage& s) { return BarcodePagePainted(s, page) && (shot = s, true); }, kLimit));
    const QImage toggleBefore = Crop(shot, page, kBarcodeToggle), prefixBefore = Crop(shot, page, kUserPrefix);
    Picture("barcodes");
    TapIn(page, kBarcodeToggle.center());
    TapIn(page, kUserPrefix.center());
    const Window keyboard = TopOtherThan({"CDlgBarcodeOptions"});
    ASSERT_FALSE(keyboard.type.empty()) << "no keyboard for the user prefix";
    TapIn(keyboard, LetterKey('q'));
    TapIn(keyboard, kKeyOk);
    page = Top("CDlgBarcodeOptions");
    ASSERT_FALSE(page.type.empty());
    EXPECT_TRUE(unit.WaitForScreen(
        [&](const QImage& s) {
            shot = s;
            return !Shows(Crop(s, page, kBarcodeToggle), toggleBefore) && !Shows(Crop(s, page, kUserPrefix), prefixBefore);
        },
        kLimit))
        << "the toggle did not turn on or the prefix did not change: " << unit.Keep(unit.Shot(), "not-edited");
    const QImage toggleSaved = Crop(shot, page, kBarcodeToggle), prefixSaved = Crop(shot, page, kUserPrefix);
    Picture("barcodes-edited");
    TapIn(page, kBarcodeOk);
    const Window save = Top("CBigMessageBox");
    ASSERT_FALSE(save.type.empty()) << "no question whether to save";
    Picture("save");
    TapIn(save, kBoxYes);
    ASSERT_TRUE(unit.WaitForNo("CDlgBarcodeOptions", kLimit));
    const fs::path barcodes = data / "Data" / "barcodes.txt";
    ASSERT_TRUE(roadkit::WaitUntil([&] { return fs::exists(barcodes); }, kLimit)) << "no barcode file " << barcodes;
    const std::string saved = ReadText(barcodes);
    EXPECT_TRUE(saved.size() > 2 && saved[1] == 1) << "the barcode file says barcodes are off";
    EXPECT_NE(saved.find(std::string("U\0R\0q\0", 6)), std::string::npos) << "the barcode file lacks the prefix URq";
    ASSERT_NO_FATAL_FAILURE(CloseToMain());

    // After a restart the page shows what was saved, and the users are those of before.
    const std::string admin = ReadText(data / "Users" / "admin.svu");
    ASSERT_NO_FATAL_FAILURE(unit.RestartProgram());
    Picture("restarted");
    EXPECT_EQ(ReadText(data / "Users" / "admin.svu"), admin) << "the restart made the admin user again";
    if (drive) WaitForTheDrive();
    ASSERT_NO_FATAL_FAILURE(LogInAsAdmin(passcode));
    page = OpenBarcodeOptions();
    ASSERT_FALSE(page.type.empty());
    ASSERT_TRUE(unit.WaitForScreen([&](const QImage& s) { return BarcodePagePainted(s, page) && (shot = s, true); }, kLimit));
    Picture("barcodes-after-restart");
    EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return Shows(Crop(s, page, kBarcodeToggle), toggleSaved); }, kLimit))
        << "barcodes are off after the restart";
    EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return Shows(Crop(s, page, kUserPrefix), prefixSaved); }, kLimit))
        << "the saved prefix is gone after the restart";
    TapIn(page, kBarcodeOk);  // nothing changed: it closes without a question
    ASSERT_TRUE(unit.WaitForNo("CDlgBarcodeOptions", kLimit));
    ASSERT_NO_FATAL_FAILURE(CloseToMain());

    if (!drive) GTEST_SKIP() << "the file manager needs a drive: " << noDrive;
    // The logic's set of today, in the data folder and in the file manager's list of the unit's auto logs.
    const fs::path logs = data / "StrivelAutoLogs";
    ASSERT_TRUE(roadkit::WaitUntil([&] { return !FilesIn(logs, ".se").empty(); }, kLimit)) << "the logic wrote no set in " << logs;
    const Window usb = OpenUsbMenu();
    ASSERT_FALSE(usb.type.empty());
    TapIn(usb, kUsbAutoLogs);
    const Window files = Top("CDlgFileManager");
    ASSERT_FALSE(files.type.empty()) << "\"Manage Auto Logs\" opened no file manager";
    const auto listsAFile = [&](const QImage& s) {
        return roadkit::Share(s, kFirstRow.translated(files.rect.topLeft()), Qt::white) < 0.97;
    };
    EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return listsAFile(s) && (shot = s, true); }, kLimit))
        << "the unit's list is empty while the logic's set is there: " << FilesIn(logs, ".se").front();
    Picture("auto-logs");
    EXPECT_GT(roadkit::Share(shot, kFirstRow.translated(files.rect.topLeft() + QPoint(450, 0)), Qt::white), 0.97)
        << "the empty drive shows a file";
    // The row is a file: a touch selects it.
    TapIn(files, kFirstRow.center());
    EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return !Shows(Crop(s, files, kFirstRow), Crop(shot, files, kFirstRow)); }, kLimit))
        << "the first row is no file: " << unit.Keep(unit.Shot(), "not-selected");
    Picture("auto-log-selected");
    TapIn(files, kFilesClose);
    ASSERT_TRUE(unit.WaitForNo("CDlgFileManager", kLimit));
    TapIn(Top("CDlgUSBMenu"), kUsbOk);
    ASSERT_TRUE(unit.WaitForNo("CDlgUSBMenu", kLimit));
}

}  // namespace

TEST_F(UnitWalk, ACalibrationWritesItsReportWhichAboutAndTheUsbMenuList) {
    std::string noDrive;
    drive = roadkit::MakeRemovableDrive(&noDrive);
    if (!drive) GTEST_SKIP() << "the calibration comes with its drive: " << noDrive;
    // The drive that carries the calibration's marker.
    std::ofstream(*drive / "CalibrateVZK.so") << "";
    roadkit::UnitOptions options;
    options.firstStart = !unit.Installed();
    options.environment["STRIVEL_PDF_VIEWER"] = "/bin/true";  // the report is not shown on this screen
    ASSERT_NO_FATAL_FAILURE(unit.Start(options));
    const fs::path reports = unit.DataFolder() / "Reports";
    const size_t before = FilesIn(reports, ".pdf").size();
    // The operator calibrates a unit that has learnt and judges its strokes.
    {
        testsupport::CommandClient station = unit.Station();
        ASSERT_TRUE(roadkit::NextJudged(station, kToJudged)) << "no stroke was judged";
    }

    const Window tools = OpenTools();
    ASSERT_FALSE(tools.type.empty());
    TapIn(tools, kToolsCalibrate);
    const Window info = Top("CDlgCalibrateInfo");
    ASSERT_FALSE(info.type.empty()) << "the tools' Calibrate opened nothing";
    Picture("calibration-information");
    TapIn(info, kInfoStart);
    const Window clear = Top("CBigMessageBox");
    ASSERT_FALSE(clear.type.empty()) << "no question whether to clear the old calibration";
    TapIn(clear, kBoxYes);
    const Window page = Top("CDlgCalibrate");
    ASSERT_FALSE(page.type.empty());
    ASSERT_TRUE(unit.WaitForScreen([&](const QImage& s) { return roadkit::Share(s, kCalibrationTitle.translated(page.rect.topLeft()), Qt::black, 40) > 0.02; }, kLimit))
        << "the calibration page was not drawn";
    Picture("calibration");

    // Three forces of the device, each with strokes of that force: the
    // calibration that they give measures as the device does.
    for (const char* kN : kDeviceForces) ASSERT_NO_FATAL_FAILURE(EnterDeviceValue(page, kN));
    const QImage title = Crop(unit.Shot(), page, kCalibrationTitle);
    TapIn(page, kCalibrateOrReport);
    ASSERT_TRUE(unit.WaitForScreen(
        [&](const QImage& s) { return !OnTop("CDlgCalibrate") || Changed(Crop(s, page, kCalibrationTitle), title); }, kLimit))
        << "the page's Calibrate did nothing: " << unit.Keep(unit.Shot(), "calibrate");
    ASSERT_TRUE(OnTop("CDlgCalibrate")) << "the strokes gave no calibration: " << unit.Keep(unit.Shot(), "not-calibrated");
    Picture("calibrated");
    // The logic keeps it (the first channel's gain and offset, the offset in pounds-force).
    const fs::path stored = unit.DataFolder() / "Calibration.svs";
    std::optional<std::pair<double, double>> calibration;
    ASSERT_TRUE(roadkit::WaitUntil(
        [&] { return (calibration = StoredCalibration(stored)) && *calibration != std::pair(1.0, 0.0); }, kLimit))
        << "the logic kept no calibration in " << stored;
    EXPECT_NEAR(calibration->first, 1.0, 0.01) << "the gain";
    EXPECT_NEAR(calibration->second, 0.0, 20.0) << "the offset";
    // The verification: the same forces, now measured with the calibration.
    for (const char* kN : kDeviceForces) ASSERT_NO_FATAL_FAILURE(EnterDeviceValue(page, kN));
    TapIn(page, kCalibrateOrReport);
    ASSERT_TRUE(roadkit::WaitUntil([&] { return FilesIn(reports, ".pdf").size() > before; }, kLimit))
        << "no report in " << reports << ": " << unit.Keep(unit.Shot(), "no-report");
    Picture("report-written");
    // The box's own strokes again, which the unit learnt, before the page closes.
    ASSERT_NO_FATAL_FAILURE(StrokesOfForce(page, 1.0, "the box's own force"));
    TapIn(page, kCalibrationOk);
    ASSERT_TRUE(unit.WaitForNo("CDlgCalibrate", kLimit));
    // The first strokes against the new calibration may fail and hold the
    // press until their box is answered, and the relearning it starts may end
    // in a prompt that asks for an OK to learn again (a busy machine can make
    // the first learnt curves too unlike); every such box is answered until a
    // stroke passes.
    testsupport::CommandClient station = unit.Station();
    bool passing = false;
    const auto deadline = std::chrono::steady_clock::now() + 4 * kLimit;
    while (!passing && std::chrono::steady_clock::now() < deadline) {
        const std::optional<roadkit::Judged> judged = roadkit::NextJudged(station, 2s);
        if (judged && judged->pass) {
            passing = true;
            break;
        }
        const std::vector<Window> windows = unit.Windows();
        if (!windows.empty() && windows.front().type == "CBigMessageBox" && windows.front().active) {
            TapIn(windows.front(), kBoxOk);
            unit.WaitForNo("CBigMessageBox", kLimit);  // a further box may follow at once
        }
    }
    ASSERT_TRUE(passing) << "the unit did not go on: " << unit.Keep(unit.Shot(), "held");

    // About's "View Calibration" lists it. The calibrated unit's strokes may
    // fail on the way: their boxes are answered as they come.
    std::optional<Window> main;
    roadkit::WaitUntil(
        [&] {
            if (const std::optional<Window> box = ResultBox()) AnswerResultBox(*box);
            if (OnTop("CMainFrame")) main = unit.Windows().front();
            return main.has_value();
        },
        4 * kLimit);
    ASSERT_TRUE(main) << "the main screen did not come back: " << unit.Keep(unit.Shot(), "no-main");
    const Window tools2 = OpenToolsThrough(*main);
    ASSERT_FALSE(tools2.type.empty());
    const Window about = OpenThrough(tools2, kToolsAbout, "CAbout");
    ASSERT_FALSE(about.type.empty());
    const Window list = OpenThrough(about, kAboutCalibration, "CDlgListFiles");
    ASSERT_FALSE(list.type.empty()) << "\"View Calibration\" opened no list";
    EXPECT_TRUE(ShowsARow(list, kListFirstRow)) << "About lists no report: " << unit.Keep(unit.Shot(), "no-report-listed");
    Picture("view-calibration");
    CloseThrough(list, kListCancel, "CDlgListFiles");
    CloseThrough(about, kAboutOk, "CAbout");
    CloseThrough(tools2, kToolsOk, "CToolBox");

    // And so does the USB menu's "Manage Calibration".
    WaitForTheDrive();
    const Window usb = OpenThrough(*main, kUsbButton, "CDlgUSBMenu");
    ASSERT_FALSE(usb.type.empty());
    Picture("usb-menu");
    const Window files = OpenThrough(usb, kUsbCalibration, "CDlgFileManager");
    ASSERT_FALSE(files.type.empty()) << "\"Manage Calibration\" opened no file manager";
    EXPECT_TRUE(ShowsARow(files, kFirstRow)) << "the USB menu lists no report: " << unit.Keep(unit.Shot(), "no-report-in-usb-menu");
    Picture("manage-calibration");
    CloseThrough(files, kFilesClose, "CDlgFileManager");
    CloseThrough(usb, kUsbOk, "CDlgUSBMenu");
}
