#pragma once

// Test support for the tools screens: scripts for the modal windows they
// open (found by a control only that window has), typing on the keyboard,
// folders of the test's own, and a recording host view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"

namespace settingstest {

constexpr int kKeyboardEdit = 1000;  // the keyboard
constexpr int kPadPoint = 3011;      // the number pad
constexpr int kBoxText = 1113;       // the big message box
constexpr int kBoxYes = 1, kBoxNo = 7, kBoxOk = 3;
constexpr int kDlgMsgText = 1245;    // the plain message dialog

// Runs `script` on the next modal dialog that has control `marker`.
inline void OnModalWith(int marker, std::function<void(ui::Dialog&)> script) {
    QTimer::singleShot(0, [marker, script = std::move(script)]() mutable {
        auto* dialog = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->GetDlgItem(marker) || dialog->property("scripted").toBool()) {
            OnModalWith(marker, std::move(script));
            return;
        }
        dialog->setProperty("scripted", true);
        script(*dialog);
    });
}

// The next keyboard gets `text` and OK; an empty text cancels it.
inline void NextKeyboardTypes(const std::string& text) {
    OnModalWith(kKeyboardEdit, [text](ui::Dialog& keys) {
        if (text.empty()) {
            uitest::Click(keys, ui::IDCANCEL);
            return;
        }
        keys.SetDlgItemText(kKeyboardEdit, QString::fromStdString(text));
        ASSERT_TRUE(uitest::Click(keys, ui::IDOK));
    });
}

// The next big message box: its text kept in `seen`, `button` pressed.
inline void NextBoxAnswers(int button, QString* seen = nullptr) {
    OnModalWith(kBoxText, [button, seen](ui::Dialog& box) {
        if (seen) *seen = box.GetDlgItemText(kBoxText);
        ASSERT_TRUE(uitest::Click(box, button)) << "box button " << button;
    });
}

// The next plain message dialog: OK (1) or No (7).
inline void NextMessageAnswers(int button, QString* seen = nullptr) {
    OnModalWith(kDlgMsgText, [button, seen](ui::Dialog& msg) {
        if (seen) *seen = msg.GetDlgItemText(kDlgMsgText);
        ASSERT_TRUE(uitest::Click(msg, button)) << "message button " << button;
    });
}

// Pumps events until `done` or `ms` milliseconds of real time have passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline std::filesystem::path MakeFolder(const char* pattern) {
    std::string t = (std::filesystem::temp_directory_path() / pattern).string();
    if (!::mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp failed";
    return t;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host's active view as the screens see it: every message of `ids`.
class RecordingHost : public QObject {
public:
    struct Seen {
        unsigned id;
        ui::WPARAM w;
        ui::LPARAM l;
    };
    explicit RecordingHost(std::vector<unsigned> ids, std::function<void(ui::Message&)> also = {}) {
        for (unsigned id : ids)
            ui::MessageMap::Of(this).On(id, [this, also](ui::Message& m) -> ui::LRESULT {
                seen.push_back({m.id, m.wParam, m.lParam});
                if (also) also(m);
                return 0;
            });
        ui::SetActiveView(this);
    }
    ~RecordingHost() override { ui::SetActiveView(nullptr); }
    std::vector<Seen> seen;
};

// The screen as a PNG under the build's screens folder, for review.
inline void SaveScreen(QWidget& screen, const std::string& name) {
    const std::filesystem::path folder = platform::ProgramFolder().parent_path() / "tools" / "screens";
    std::filesystem::create_directories(folder);
    screen.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// Folders of the test's own: the data and program folders, and a drive.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        m_root = MakeFolder("strivel-settings-XXXXXX");
        program = m_root / "program";
        drive = m_root / "drive";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(drive);
        ::setenv("STRIVEL_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        ::setenv("STRIVEL_DATA_DIR", program.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        ::unsetenv("STRIVEL_DATA_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path m_root, program, drive;
};

}  // namespace settingstest
