#pragma once

// The road test kit: the real unit as an operator meets it. One `Unit` runs
// the acquisition-box emulator, the logic host (StrivelService) and the real
// operator program (Strivel) on a virtual X screen of its own (Xvfb,
// 800x480x24) with no window manager, in data and runtime folders of its own.
// A test drives it only from outside: touches are X pointer events (XTest),
// the screen is read back with the project's screenshot tool, the windows as
// the program states them (its STRIVEL_WINDOW_TRACE) and the curves as a
// station on the logic's TCP port hears them. Nothing calls into the program.
//
//   roadkit::Unit unit;
//   roadkit::UnitOptions options;
//   options.box = {"--fault", "12:low"};             // a stroke after learning fails
//   ASSERT_NO_FATAL_FAILURE(unit.Start(options));
//   auto box = unit.WaitForTop("CBigMessageBox", 60s);   // the result box, on top
//   ASSERT_TRUE(box);
//   EXPECT_TRUE(roadkit::Filled(unit.Shot(), box->rect.adjusted(4, 4, -4, -4), kBoxColour));
//   unit.Tap(box->rect.topLeft() + QPoint(465, 241));       // its OK button
//
// Every wait waits for its event (a window, a pixel, a curve, an exit) up to a
// generous limit; the test says what it waited for when the limit passes.
// Each test starts its own unit: a test program runs one test per process, in a
// network namespace of its own, so units of parallel tests never meet.
//
// An installed unit: with STRIVEL_ROAD_INSTALLED=<program folder> in the
// environment (e.g. /opt/strivel/bin) the unit is the installation's. Its
// logic runs already, as its service does; the kit starts only the screen and
// the installed program, as the user the test runs as, with no data or
// runtime folder of ours: the program finds the installation's by its own
// rule, and so do DataFolder() and RuntimeFolder(). The unit's own folder
// (logs, pictures) is kept, as it is after a failure or with STRIVEL_ROAD_KEEP=1.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Records/ObjCurveVZK.h"
#include "tests/support/CommandClient.h"

namespace roadkit {

using namespace std::chrono_literals;

struct UnitOptions {
    // Options of StrivelBoxEmulator (see its --help), e.g. {"--bad-every", "5"}.
    std::vector<std::string> box;
    // Further lines of the logic's settings file, "Key,value" each.
    std::vector<std::string> settings;
    // Further environment of the operator program.
    std::map<std::string, std::string> environment;
    // Writes what the logic must find in the data folder before it starts.
    std::function<void(const std::filesystem::path& data)> prepare;
    // Makes in the data folder what a fresh clone's first start makes
    // (scripts/first-start.sh: the admin passcode, the user-file key).
    bool firstStart = false;
};

// A top-level window of the operator program, as it states its stack.
struct Window {
    std::string type;  // the window's class, e.g. "CBigMessageBox", "CMainFrame"
    QRect rect;        // its client area on the screen
    bool active = false;
    bool modal = false;
    std::string title;
};

// The run curve of a judged stroke, as a station heard it.
struct Judged {
    uint64_t stroke = 0;  // from 1, as the box counts its strokes
    bool pass = false;
    int channel = 0;
};

class Unit {
public:
    Unit();
    ~Unit();  // Stop()
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Starts the screen, the box, the logic and the program and returns once
    // the main window stands on the screen; a failure is a fatal one (wrap the
    // call in ASSERT_NO_FATAL_FAILURE).
    void Start(const UnitOptions& options = {});
    // Ends the program (SIGTERM; a failure when it does not end in order
    // within the limit), then the logic, the box and the screen.
    void Stop();
    // Ends the program in order and starts it again on the same screen, data
    // and logic; returns once its main window stands (a fatal failure else).
    void RestartProgram();
    // The unit is an installed one (see above).
    bool Installed() const;

    // ---- the operator's hand ----
    // A touch: the pointer goes to `at`, presses and releases the first button.
    void Tap(QPoint at);

    // ---- what the operator sees ----
    // The whole screen now.
    QImage Shot();
    // Saves the screen as <name>.png beside the unit's logs; its path.
    std::filesystem::path Keep(const QImage& shot, const std::string& name) const;
    // The program's windows, the top first (empty before it stated any).
    std::vector<Window> Windows() const;
    // Waits until a window of `type` is the top one and active; its state then.
    std::optional<Window> WaitForTop(const std::string& type, std::chrono::milliseconds limit);
    // Waits until the top window is active and of none of `types` (a keyboard
    // or a box that came over them); its state then.
    std::optional<Window> WaitForTopOtherThan(const std::vector<std::string>& types, std::chrono::milliseconds limit);
    // Waits until no window of `type` is open.
    bool WaitForNo(const std::string& type, std::chrono::milliseconds limit);
    // Waits until `test` holds for a fresh screenshot.
    bool WaitForScreen(const std::function<bool(const QImage&)>& test, std::chrono::milliseconds limit);

    // ---- the box ----
    // The strokes of the unit's box that begin from now on top out at `part`
    // of the peak it was started with (a stroke under way keeps its own). The
    // kit's box takes it from its --peak-file; an installed unit's box must
    // read the file named in STRIVEL_ROAD_BOX_PEAK. False when the part could
    // not be written or no such file is named.
    bool SetBoxPeak(double part);

    // ---- the logic ----
    // Ends the logic host (SIGTERM) and starts it again on the same box.
    void StopLogic();
    void StartLogic();
    // A station on the logic's TCP port that listens to the curves (once the logic listens).
    testsupport::CommandClient Station(std::chrono::milliseconds limit = 30s) const;

    // ---- the program as a process ----
    pid_t ProgramPid() const { return m_program; }
    void SignalProgram(int signal) const;
    // Waits for the program to end; its wait status, or nullopt at the limit.
    std::optional<int> WaitProgramExit(std::chrono::milliseconds limit);

    // The unit's folders: data (settings, logs), runtime (links) and its own (program logs, pictures).
    std::filesystem::path DataFolder() const;
    std::filesystem::path RuntimeFolder() const;
    std::filesystem::path Folder() const;
    // The tail of a process's log ("xvfb", "box", "logic", "program").
    std::string LogTail(const std::string& process, size_t bytes = 4000) const;

private:
    struct State;
    void StartProgram();
    void EndProgram();
    std::filesystem::path BoxPeakFile() const;
    void Diagnose();
    std::unique_ptr<State> m_state;
    pid_t m_program = -1;
};

// A removable drive as the unit sees one (a USB stick): a small memory file
// system mounted in a mount namespace of the test process's own, named after a
// block device whose removable flag reads 1 in that namespace. Make it before
// the unit starts, so that the unit's programs share the namespace. Needs the
// right to mount (root). On an installed unit the check that runs the test
// makes the drive and names its folder in STRIVEL_ROAD_DRIVE.
// The drive's folder, or nullopt with the reason in `why`.
std::optional<std::filesystem::path> MakeRemovableDrive(std::string* why);
// Pulls a drive that MakeRemovableDrive made here (not the check's) and removes its folder.
void RemoveRemovableDrive(const std::filesystem::path& drive);

// Waits until `test` holds, trying again every few milliseconds, at most `limit`.
bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit);

// True when every pixel of `area` (a few sampled along its edges and its
// centre lines) has `colour`, each channel within `tolerance`.
bool Filled(const QImage& shot, const QRect& area, QColor colour, int tolerance = 8);
// The share (0 to 1) of the pixels of `area` that have `colour`.
double Share(const QImage& shot, const QRect& area, QColor colour, int tolerance = 8);

// The next run curve the station hears within the limit, skipping learn curves
// and every other command; with `after`, only a stroke past that number.
std::optional<Judged> NextJudged(testsupport::CommandClient& station, std::chrono::milliseconds limit,
                                 uint64_t after = 0);

}  // namespace roadkit
