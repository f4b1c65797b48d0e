/*
 * Runs a whole unit for the road tests as child processes: a virtual X screen, the box emulator,
 * the logic host and the operator program, with their logs in one temporary folder. Start brings
 * them up in that order and passes the box's terminal to the logic through its environment; on an
 * installed unit it starts the screen and the program alone. Tests act through faked taps, signals
 * and the box's peak file, and observe through screenshots, the window list in the trace file and
 * curves received over TCP, polling with WaitUntil. Stop ends the processes in reverse order, and
 * the destructor calls it too.
 */
#include "tests/support/RoadKit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/SlowBuild.h"

// POSIX leaves it to the program to declare this; Environment copies the child's variables from
// it.
extern char** environ;

namespace roadkit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The pause between two tries of WaitUntil, so a condition is noticed up to this much after it
// comes true.
constexpr auto kPoll = 25ms;
// Both limits grow with the build's slowness factor, so a slow build gets more time before a start
// or an end counts as failed.
constexpr auto kStartLimit = 60s * testsupport::kSlowBuildFactor;
constexpr auto kEndLimit = 20s * testsupport::kSlowBuildFactor;
// Station connects to this port on 127.0.0.1. The number can be fixed because each road test has a
// network namespace of its own.
constexpr uint16_t kLogicPort = 65259;

// The environment of this process with `extra` set over it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    // An inherited entry whose name is in `extra` is left out, so no overridden name stands in the
    // list twice. With DISPLAY in `extra`, an inherited "DISPLAY=:0" is dropped and "DISPLAY=:227"
    // is appended at the end.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!extra.contains(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings of `texts`, which must outlive them and stay unchanged until
// the spawn is done. The closing null pointer marks the end of the array, as exec expects for
// arguments and environment.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Starts `argv` with its output in `log`; `passFd` (when not -1) becomes its descriptor 3.
pid_t Spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& extra, const fs::path& log,
            int passFd = -1) {
    std::vector<std::string> env = Environment(extra);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child in the order they are added, so descriptor 2 must be
    // copied from 1 after 1 has been opened on the log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the text of earlier runs: a restarted program or a further screenshot writes
    // after what is already in the same log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    // Its own process group, so that a signal from a terminal reaches only the test.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask of the thread that spawns it. The empty mask set here makes
    // sure that a SIGTERM from End or EndProgram is delivered and not held back.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be the path of the program. It returns
    // its error number directly; callers see just -1.
    const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// Waits for `pid` to end; its wait status, or nullopt at the limit.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds limit) {
    // Polls without blocking, and looks once before it checks the time, so a limit of 0 ms asks
    // "has it ended already?". A status can be fetched only once per process; after that the pid
    // is no longer ours and must not be used again.
    const auto end = Clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        // The pid is no child left to wait for, so waiting until the limit would bring nothing.
        // Callers cannot tell this from a timeout.
        if (r < 0) return std::nullopt;
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Asks `pid` to end, then kills it at the limit; the wait status it ended with.
std::optional<int> End(pid_t& pid, std::chrono::milliseconds limit) {
    // Does nothing for a process that was not started or was ended before, so Stop can call it
    // whatever point Start reached.
    if (pid <= 0) return std::nullopt;
    ::kill(pid, SIGTERM);
    std::optional<int> status = Reap(pid, limit);
    if (!status) {
        ::kill(pid, SIGKILL);
        // Fetches the killed process so that it does not stay a zombie. Its status is not
        // returned: an empty result tells the caller that SIGTERM was not enough.
        Reap(pid, 10s);
    }
    // The pid is taken by reference and cleared here, which is what lets StartLogic run again
    // after StopLogic.
    pid = -1;
    return status;
}

// Takes the raw wait status, not an exit code: 256 gives "exit code 1", and 15 gives "signal" with
// the system's name for SIGTERM.
std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A file that is missing or cannot be opened reads as empty text. Windows and LogTail count on
// this while a process has not written anything yet.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each of red, green and blue may differ by up to the tolerance, bounds included; alpha is
// ignored. With a tolerance of 8, a red of 200 matches 208 but not 209.
bool Near(QRgb pixel, QColor colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The installed program folder the unit runs from, or empty for the build tree.
fs::path InstalledPrograms() {
    // A variable that is set but empty counts as not set, so the unit then runs from the build
    // tree.
    const char* folder = std::getenv("STRIVEL_ROAD_INSTALLED");
    return folder && *folder ? fs::path(folder) : fs::path();
}

}  // namespace

// What Start builds up and Stop takes down. A non-empty folder marks the unit as running, and -1
// stands for a process, display or claim that is not held. The operator program's pid is kept in
// the Unit itself, and its last wait status here.
struct Unit::State {
    fs::path installed;
    fs::path folder;
    fs::path trace;
    int display = -1;
    pid_t xvfb = -1, box = -1, logic = -1;
    int displayClaim = -1;  // held while the screen runs: see Start
    Display* x = nullptr;
    int shots = 0;
    bool diagnosed = false;
    std::optional<int> programStatus;
    std::map<std::string, std::string> common;  // the environment every process of the unit gets
    std::map<std::string, std::string> logicEnv;  // and the logic's, with its box
    std::map<std::string, std::string> programEnv;  // and the program's

    fs::path Log(const std::string& process) const { return folder / (process + ".log"); }
    // The unit's programs; on an installed unit the test tools (screenshot,
    // box) are the build's, beside this test program.
    fs::path Program(const std::string& name) const {
        if (installed.empty()) return platform::ProgramFolder() / name;
        if (name == "Strivel") return installed / name;
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec).parent_path() / name;
    }
};

Unit::Unit() : m_state(std::make_unique<State>()) { m_state->installed = InstalledPrograms(); }

Unit::~Unit() { Stop(); }

fs::path Unit::Folder() const { return m_state->folder; }
bool Unit::Installed() const { return !m_state->installed.empty(); }
fs::path Unit::DataFolder() const {
    // The installed program's own rule, with the environment it gets from us.
    return Installed() ? platform::DataFolderFor(std::getenv("STRIVEL_DATA_DIR"), m_state->installed)
                       : m_state->folder / "data";
}
fs::path Unit::RuntimeFolder() const {
    // The installed program's own rule, with the environment it gets from us.
    return Installed() ? platform::RuntimeFolderFor(std::getenv("STRIVEL_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR"),
                                                    m_state->installed, ::getuid())
                       : m_state->folder / "runtime";
}

// At most the last `bytes` bytes of the log; a shorter log comes back whole.
std::string Unit::LogTail(const std::string& process, size_t bytes) const {
    const std::string text = ReadAll(m_state->Log(process));
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// The assertions leave this function but not the test, so the caller has to check for a fatal
// failure afterwards. Whatever was started by then is recorded in the state, and Stop ends it.
void Unit::Start(const UnitOptions& options) {
    State& s = *m_state;
    ASSERT_TRUE(s.folder.empty()) << "the unit runs already";
    std::string pattern = (fs::temp_directory_path() / "strivel-road-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "no folder for the unit";
    // Set as soon as the folder exists, because Stop returns at once while it is empty and would
    // leave later processes running.
    s.folder = pattern;
    s.trace = s.folder / "windows.txt";
    if (Installed()) {
        ASSERT_TRUE(options.box.empty() && options.settings.empty() && !options.prepare && !options.firstStart)
            << "an installed unit runs as it was set up";
    } else {
        fs::create_directories(DataFolder());
        fs::create_directories(RuntimeFolder());
        // Replaces the mode whatever the umask made of it, so that the owner alone can enter the
        // folder.
        fs::permissions(RuntimeFolder(), fs::perms::owner_all, fs::perm_options::replace);
    }

    // The screen, on a display number of its own. Each road test runs in network and
    // process namespaces of its own, where X's own ways of sharing out numbers fail: a server
    // that chooses its number (-displayfd) takes no lock, and the pid in a lock file means
    // nothing in another namespace, so two tests' servers could take one number and overwrite
    // each other's compiled keymap. A number is claimed by a lock on a file of ours, which the
    // kernel holds whatever the namespace, and a number whose X lock file exists belongs to a
    // server outside the road tests. The server listens only on the namespace's own socket.
    const int first = 100 + int(::getpid() % 16) * 40 + int(::time(nullptr) % 40);
    for (int attempt = 0; attempt < 200 && !s.x; ++attempt) {
        const int number = 100 + (first - 100 + attempt) % 800;
        const fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (fs::exists(lock)) continue;
        const std::string claim = "/tmp/strivel-road-display-" + std::to_string(number);
        // Close-on-exec matters here: a lock of flock lasts as long as any copy of the descriptor,
        // so a child that inherited it would hold the number after Stop has closed ours.
        s.displayClaim = ::open(claim.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (s.displayClaim < 0) continue;
        // The X lock file is looked for again once the claim is held, since a server may have
        // appeared between the first look and the lock.
        if (::flock(s.displayClaim, LOCK_EX | LOCK_NB) != 0 || fs::exists(lock)) {
            ::close(s.displayClaim);
            s.displayClaim = -1;
            continue;
        }
        const std::string display = ":" + std::to_string(number);
        s.xvfb = Spawn({"/usr/bin/Xvfb", display, "-screen", "0", "800x480x24", "-nolisten", "tcp", "-nolisten", "unix",
                        "-noreset"},
                       {}, s.Log("xvfb"));
        ASSERT_GT(s.xvfb, 0) << "Xvfb did not start";
        bool ended = false;
        WaitUntil(
            [&] {
                // A server that has ended will never take a client, so the wait stops early and
                // the loop goes on to the next number.
                if (Reap(s.xvfb, 0ms)) return ended = true;
                // The server needs a moment before it listens, so a refused connection is simply
                // tried again. The one that succeeds stays open for Tap until Stop.
                s.x = XOpenDisplay(display.c_str());
                return s.x != nullptr;
            },
            kStartLimit);
        if (s.x) {
            s.display = number;
        } else if (ended) {
            // A server outside the road tests took the number after all: its log says so.
            s.xvfb = -1;
            ::close(s.displayClaim);
            s.displayClaim = -1;
        } else {
            End(s.xvfb, kEndLimit);
            FAIL() << "Xvfb on " << display << " took no client within " << kStartLimit.count() << " s:\n"
                   << LogTail("xvfb");
        }
    }
    // Reached without a screen when all 200 tries met a number that was taken or a server that
    // ended.
    ASSERT_NE(s.x, nullptr) << "no display could be had:\n" << LogTail("xvfb");
    const std::string display = ":" + std::to_string(s.display);
    int event, error, major, minor;
    // Tap depends on this extension, so its absence is reported here and not as taps without
    // effect.
    ASSERT_TRUE(XTestQueryExtension(s.x, &event, &error, &major, &minor)) << "the X server has no XTest";

    s.common = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    if (!Installed()) {
        s.common["STRIVEL_DATA_DIR"] = DataFolder().string();
        s.common["STRIVEL_RUNTIME_DIR"] = RuntimeFolder().string();
        s.common["XDG_CONFIG_HOME"] = (RuntimeFolder() / "config").string();
    }
    s.programEnv = s.common;
    s.programEnv["STRIVEL_WINDOW_TRACE"] = s.trace.string();
    // Applied last, so a test's own variables win over the common ones and the trace path. They
    // reach the operator program only, not the box or the logic.
    for (const auto& [name, value] : options.environment) s.programEnv[name] = value;
    // The installed unit's logic is run by its service, so no box or logic is spawned, and
    // logicEnv stays empty.
    if (Installed()) {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        return;
    }

    // The box, on a pseudo-terminal that it names in a file.
    const fs::path portFile = s.folder / "box-port";
    std::vector<std::string> boxArgs{s.Program("StrivelBoxEmulator").string(), "--port-file", portFile.string(),
                                     "--peak-file", BoxPeakFile().string()};
    boxArgs.insert(boxArgs.end(), options.box.begin(), options.box.end());
    s.box = Spawn(boxArgs, s.common, s.Log("box"));
    ASSERT_GT(s.box, 0) << "the box emulator did not start";
    // The file may exist a moment before its text does, so its size is checked as well; reading it
    // too early would give the logic an empty port name.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(portFile) && fs::file_size(portFile) > 0; }, kStartLimit))
        << "the box emulator named no terminal:\n" << LogTail("box");
    std::string port = ReadAll(portFile);
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();

    // The logic drives the box only when its settings name it.
    {
        // The inner block closes the file before `prepare` runs, so `prepare` finds the settings
        // complete and may change or replace them. The logic is started after both.
        std::ofstream settings(DataFolder() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\n";
        for (const std::string& line : options.settings) settings << line << "\r\n";
    }
    if (options.prepare) options.prepare(DataFolder());
    if (options.firstStart) {
        const pid_t first = Spawn({(fs::path(STRIVEL_SOURCE_DIR) / "scripts" / "first-start.sh").string(), DataFolder().string()},
                                  {}, s.Log("first-start"));
        // The script must have ended with code 0 before the logic starts on the same data folder.
        // A script that could not be spawned, timed out or was killed by a signal fails the same
        // assertion.
        const std::optional<int> status = first > 0 ? Reap(first, kStartLimit) : std::nullopt;
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the first start did not make the secrets:\n" << LogTail("first-start");
    }
    s.logicEnv = s.common;
    s.logicEnv["STRIVEL_DAQ_PORT"] = port;
    ASSERT_NO_FATAL_FAILURE(StartLogic());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
}

void Unit::StartProgram() {
    State& s = *m_state;
    ASSERT_LE(m_program, 0) << "the program runs already";
    std::error_code ec;
    fs::remove(s.trace, ec);  // the windows of an earlier run are gone
    m_program = Spawn({s.Program("Strivel").string()}, s.programEnv, s.Log("program"));
    ASSERT_GT(m_program, 0) << "the operator program did not start";
    // Up means that the trace lists the main window at the full size of the 800x480 screen. Had
    // the old trace been left in place, its entry could satisfy this before the new program has
    // drawn anything.
    const bool up = WaitUntil(
        [&] {
            for (const Window& w : Windows())
                if (w.type == "CMainFrame" && w.rect == QRect(0, 0, 800, 480)) return true;
            return false;
        },
        kStartLimit);
    ASSERT_TRUE(up) << "the main window did not come up on the screen";
}

// The program has to handle SIGTERM and leave with code 0; dying of the signal itself is reported
// as a failure. A program that has already been waited for is passed over in silence.
void Unit::EndProgram() {
    if (m_program <= 0) return;
    SignalProgram(SIGTERM);
    const std::optional<int> status = WaitProgramExit(kEndLimit);
    if (!status) {
        ADD_FAILURE() << "the operator program did not end within " << kEndLimit.count() << " s of SIGTERM";
        ::kill(m_program, SIGKILL);
        Reap(m_program, 10s);
        m_program = -1;
    } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        ADD_FAILURE() << "the operator program ended with " << Describe(*status);
    }
}

void Unit::RestartProgram() {
    ASSERT_FALSE(m_state->folder.empty()) << "the unit does not run";
    EndProgram();
    // This looks at the whole test, so a failure recorded before the restart stops it as well.
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the program did not end in order";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
}

void Unit::StartLogic() {
    State& s = *m_state;
    ASSERT_FALSE(Installed()) << "the installed unit's logic is its service's";
    ASSERT_LE(s.logic, 0) << "the logic runs already";
    s.logic = Spawn({s.Program("StrivelService").string()}, s.logicEnv, s.Log("logic"));
    ASSERT_GT(s.logic, 0) << "the logic host did not start";
}

void Unit::StopLogic() {
    ASSERT_FALSE(Installed()) << "the installed unit's logic is its service's";
    // End gives no status when the host had to be killed, and none when it was not running, so
    // both fail the expectation below. The exit code itself is not judged.
    const std::optional<int> status = End(m_state->logic, kEndLimit);
    EXPECT_TRUE(status) << "the logic host did not end within " << kEndLimit.count() << " s";
}

void Unit::Stop() {
    State& s = *m_state;
    if (s.folder.empty()) return;
    // What the screen and the logs show while everything still runs.
    if (::testing::Test::HasFailure()) Diagnose();
    // The program goes first, while its logic and screen are still there, so that its exit is
    // judged under normal conditions.
    EndProgram();
    End(s.logic, kEndLimit);
    End(s.box, kEndLimit);
    // Our connection is closed before the server ends, because Xlib by default exits the whole
    // process when it finds its connection broken.
    if (s.x) XCloseDisplay(s.x);
    s.x = nullptr;
    End(s.xvfb, kEndLimit);
    // The number is given up only after the server has ended, so no other test can claim it while
    // it is still in use.
    if (s.displayClaim >= 0) ::close(s.displayClaim);
    s.displayClaim = -1;
    const char* keep = std::getenv("STRIVEL_ROAD_KEEP");
    if (::testing::Test::HasFailure() || Installed() || (keep && *keep)) {
        std::cerr << "The unit's folder is kept: " << s.folder << "\n";
    } else {
        std::error_code ec;
        fs::remove_all(s.folder, ec);
    }
    // Marks the unit as stopped: a second Stop, such as the destructor's, does nothing, and Start
    // is accepted again.
    s.folder.clear();
}

void Unit::Diagnose() {
    // Prints once, however often it is called. It takes a fresh screenshot, so it must run before
    // the screen and the processes are ended.
    if (m_state->diagnosed) return;
    m_state->diagnosed = true;
    std::cerr << "---- windows (top first)\n" << ReadAll(m_state->trace);
    for (const char* p : {"program", "logic", "box"}) std::cerr << "---- " << p << " log (tail)\n" << LogTail(p, 2000);
    if (m_state->x) {
        const QImage shot = Shot();
        if (!shot.isNull()) std::cerr << "---- screen: " << Keep(shot, "at-failure") << "\n";
    }
}

void Unit::Tap(QPoint at) {
    Display* x = m_state->x;
    ASSERT_NE(x, nullptr) << "no screen";
    // The pointer has to be moved first, since a button event carries no position of its own. A
    // screen number of -1 means the screen the pointer is on.
    XTestFakeMotionEvent(x, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    // Waits until the X server has processed the events, not until the program has reacted; a test
    // has to wait for the effect itself.
    XSync(x, False);
}

QImage Unit::Shot() {
    State& s = *m_state;
    const fs::path file = s.folder / "screen.png";
    std::error_code ec;
    // Without this, a screenshot tool that wrote nothing could leave the previous picture to be
    // loaded as the new one.
    fs::remove(file, ec);
    const pid_t pid = Spawn({s.Program("StrivelScreenShot").string(), file.string()}, s.common, s.Log("shots"));
    if (pid <= 0) return {};
    const std::optional<int> status = Reap(pid, 30s);
    if (!status) {
        ::kill(pid, SIGKILL);
        Reap(pid, 10s);
        return {};
    }
    QImage image;
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || !image.load(QString::fromStdString(file.string()), "PNG"))
        return {};
    ++s.shots;
    // One fixed format for all pictures, so pixel comparisons do not depend on how the PNG was
    // stored. A null image stands for every kind of failure.
    return image.convertToFormat(QImage::Format_RGB32);
}

fs::path Unit::Keep(const QImage& shot, const std::string& name) const {
    // A second picture kept under the same name replaces the first.
    const fs::path file = m_state->folder / (name + ".png");
    shot.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

std::vector<Window> Unit::Windows() const {
    std::vector<Window> windows;
    std::istringstream lines(ReadAll(m_state->trace));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Window w;
        int x, y, width, height;
        std::string flags;
        // A line is a type, four numbers, a word of flags and then the title, blanks included:
        // "CDlg 10 20 300 200 am Set the limit" is an active, modal window titled "Set the limit".
        // A line that lacks a field, such as one still being written, is skipped.
        if (!(fields >> w.type >> x >> y >> width >> height >> flags)) continue;
        w.rect = QRect(x, y, width, height);
        w.active = flags.find('a') != std::string::npos;
        w.modal = flags.find('m') != std::string::npos;
        std::getline(fields >> std::ws, w.title);
        windows.push_back(w);
    }
    return windows;
}

std::optional<Window> Unit::WaitForTop(const std::string& type, std::chrono::milliseconds limit) {
    std::optional<Window> top;
    WaitUntil(
        [&] {
            const std::vector<Window> windows = Windows();
            // The topmost window must also be active, so one that is listed but does not yet take
            // input keeps the wait going.
            if (!windows.empty() && windows.front().type == type && windows.front().active) top = windows.front();
            return top.has_value();
        },
        limit);
    return top;
}

std::optional<Window> Unit::WaitForTopOtherThan(const std::vector<std::string>& types, std::chrono::milliseconds limit) {
    std::optional<Window> top;
    WaitUntil(
        [&] {
            const std::vector<Window> windows = Windows();
            // An empty list means the trace says nothing yet, so it is no answer and the wait goes
            // on.
            if (windows.empty() || !windows.front().active) return false;
            for (const std::string& t : types)
                if (windows.front().type == t) return false;
            top = windows.front();
            return true;
        },
        limit);
    return top;
}

bool Unit::WaitForNo(const std::string& type, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            // An empty or missing trace holds no window of the type either, so it ends the wait
            // with true.
            for (const Window& w : Windows())
                if (w.type == type) return false;
            return true;
        },
        limit);
}

bool Unit::WaitForScreen(const std::function<bool(const QImage&)>& test, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            // Each try runs the screenshot tool anew, which can take far longer than the pause
            // between tries; a failed shot counts as not yet matching.
            const QImage shot = Shot();
            return !shot.isNull() && test(shot);
        },
        limit);
}

testsupport::CommandClient Unit::Station(std::chrono::milliseconds limit) const {
    testsupport::CommandClient station;
    WaitUntil(
        [&] {
            station = testsupport::CommandClient::Tcp("127.0.0.1", kLogicPort);
            return station.Connected();
        },
        limit);
    // The caller gets an unconnected client at the limit and must check Connected() before using
    // it.
    if (!station.Connected()) return station;
    // A station hears the logic's curves once it asks to listen.
    CCmdRemote listen(REMOTE_LISTEN, CCmdRemote::kFlagValue);
    listen.m_nValue = 1;
    // A station that could not ask to listen would wait for curves in vain, so it is closed.
    if (!station.Send(listen)) station.Close();
    return station;
}

fs::path Unit::BoxPeakFile() const {
    if (!Installed()) return m_state->folder / "box-peak";
    // On an installed unit the box is not ours, so the environment has to name its file. Otherwise
    // the path is empty and SetBoxPeak returns false.
    const char* named = std::getenv("STRIVEL_ROAD_BOX_PEAK");
    return named ? fs::path(named) : fs::path();
}

bool Unit::SetBoxPeak(double part) {
    const fs::path file = BoxPeakFile();
    if (file.empty()) return false;
    // Written whole, then put in place: the box never reads half a number.
    const fs::path written = file.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        // Seventeen significant digits bring a double back exactly: 0.1 is written as
        // 0.10000000000000001 and reads as the same value.
        out.precision(17);
        out << part << "\n";
        // Flushing shows a write error, such as a full disk, before the rename, so the box keeps
        // its former value.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(written, file, ec);
    return !ec;
}

void Unit::SignalProgram(int signal) const {
    // The check is essential: kill with -1, the value of a program that is not running, would
    // signal every process we are allowed to reach.
    if (m_program > 0) ::kill(m_program, signal);
}

std::optional<int> Unit::WaitProgramExit(std::chrono::milliseconds limit) {
    // The system hands out a status once, so it is remembered for later calls. Before any program
    // has ended the result is empty.
    if (m_program <= 0) return m_state->programStatus;
    std::optional<int> status = Reap(m_program, limit);
    if (status) {
        m_state->programStatus = status;
        m_program = -1;
    }
    return status;
}

// Stages a removable drive: a small tmpfs mounted under the name of a loop device whose removable
// flag is covered by a file that reads 1. Processes already running stay in the old mount
// namespace, so those that should see the drive must be started after this call. On failure the
// reason goes to `why`, if given.
std::optional<fs::path> MakeRemovableDrive(std::string* why) {
    auto refuse = [why](const std::string& reason) -> std::optional<fs::path> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (const char* made = std::getenv("STRIVEL_ROAD_DRIVE"); made && *made) {
        if (!fs::is_directory(made)) return refuse(std::string("STRIVEL_ROAD_DRIVE is no folder: ") + made);
        return fs::path(made);
    }
    // Mounts made from here on are this process's and its children's alone.
    if (::unshare(CLONE_NEWNS) != 0) return refuse(std::string("no mount namespace of our own: ") + ::strerror(errno));
    // A new namespace starts with the sharing of the old one, so without this the mounts below
    // could spread back to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse(std::string("the mounts stay shared: ") + ::strerror(errno));
    // A block device that is not removable, whose flag then reads 1 here.
    std::string disk;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/sys/block", ec)) {
        const std::string name = e.path().filename().string();
        std::ifstream flag(e.path() / "removable");
        int removable = -1;
        // Only a flag of 0 will do, so a loop device that already stands for a drive, and thus
        // reads 1, is passed over and a second drive gets another name.
        if (name.rfind("loop", 0) == 0 && flag >> removable && removable == 0) {
            disk = name;
            break;
        }
    }
    if (disk.empty()) return refuse("no loop device to name the drive after");
    std::string pattern = (fs::temp_directory_path() / "strivel-drive-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return refuse("no folder for the drive");
    const fs::path folder = fs::path(pattern) / "stick", flag = fs::path(pattern) / "removable";
    fs::create_directories(folder, ec);
    std::ofstream(flag) << "1\n";
    const std::string source = "/dev/" + disk, removable = "/sys/block/" + disk + "/removable";
    // tmpfs does not use its source, but the mount table lists it. The drive thus appears to come
    // from, say, /dev/loop0 while that device is not touched.
    if (::mount(source.c_str(), folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0777") != 0)
        return refuse(std::string("the drive cannot be mounted: ") + ::strerror(errno));
    // Binding the file over the one in sysfs changes what is read at that path within this mount
    // namespace; the kernel's own flag stays as it was.
    if (::mount(flag.c_str(), removable.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return refuse(std::string("the drive's flag cannot be set: ") + ::strerror(errno));
    return folder;
}

void RemoveRemovableDrive(const fs::path& drive) {
    // A drive named by the environment was not made here, so it is neither unmounted nor deleted.
    if (const char* made = std::getenv("STRIVEL_ROAD_DRIVE"); made && *made) return;
    ::umount2(drive.c_str(), MNT_DETACH);
    std::error_code ec;
    // `drive` is the "stick" folder, so its parent is the temporary folder that also holds the
    // flag file. The unmount comes first, and detaches even a drive that is still in use.
    fs::remove_all(drive.parent_path(), ec);
}

bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (true) {
        // The test runs before the time is checked, so it is tried at least once even with a limit
        // of zero. The limit does not interrupt a running test, so a slow one can overrun it.
        if (test()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

double Share(const QImage& shot, const QRect& area, QColor colour, int tolerance) {
    // The part outside the picture is cut off and not counted. Of a 100x10 area that hangs half
    // outside, 50x10 = 500 pixels remain, and 125 matching ones give 0.25.
    const QRect r = area.intersected(shot.rect());
    if (r.isEmpty()) return 0;
    long matching = 0;
    // The bottom and right of a QRect are its last pixels, not one past them: a rectangle 10 high
    // from 0 has its bottom at 9, hence the <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) matching += Near(shot.pixel(x, y), colour, tolerance) ? 1 : 0;
    return double(matching) / (double(r.width()) * r.height());
}

bool Filled(const QImage& shot, const QRect& area, QColor colour, int tolerance) {
    if (!shot.rect().contains(area)) return false;
    const QPoint c = area.center();
    // Only the corners and the middles of the edges are looked at, so a text or picture inside a
    // filled button does not matter. An area that reaches outside the picture is never filled.
    const QPoint points[] = {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight(),
                             {c.x(), area.top()}, {c.x(), area.bottom()}, {area.left(), c.y()}, {area.right(), c.y()}};
    for (const QPoint& p : points)
        if (!Near(shot.pixel(p), colour, tolerance)) return false;
    return true;
}

std::optional<Judged> NextJudged(testsupport::CommandClient& station, std::chrono::milliseconds limit, uint64_t after) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Waits for the time left, but at most a second at a go. Commands other than run curves
        // are taken from the station and dropped, so a later call will not see them.
        CmdPtr cmd = station.Receive(std::min<std::chrono::milliseconds>(left, 1000ms));
        if (!cmd || cmd->Code() != CMD_RUN_CURVE) continue;
        const std::string bytes = cmd->Serialize();
        CObjCurveVZK curve;
        if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) continue;
        Judged j{uint64_t(curve.m_Block.channelValue) + 1, curve.IsPass(), curve.m_nChannel};
        // Strokes are numbered from 1 and curves from 0: with `after` at 5, curve 4 is stroke 5
        // and is dropped, and curve 5 is stroke 6 and is returned. The channel is not filtered, so
        // either channel's curve may come back.
        if (j.stroke > after) return j;
    }
    return std::nullopt;
}

}  // namespace roadkit
