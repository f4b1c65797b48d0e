#pragma once

// Test support for the tools screens: the shared screen kit with scripts
// that take a window only once, typing on the keyboard, folders of the
// test's own with a program folder and a drive, and screen captures.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/tests/UiTest.h"
#include "tests/support/ScreenTestKit.h"

namespace settingstest {

using namespace screenkit::markers;
using screenkit::MakeFolder;
using screenkit::ReadFile;
using screenkit::RecordingHost;
using screenkit::WriteFile;

// Runs `script` on the next modal dialog that has control `marker` and that
// no script took yet.
inline void OnModalWith(int marker, std::function<void(ui::Dialog&)> script) {
    uitest::OnModalWithOnce(marker, std::move(script));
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
    screenkit::NextBoxAnswers(button, seen, OnModalWith);
}

// The next plain message dialog: OK (1) or No (7).
inline void NextMessageAnswers(int button, QString* seen = nullptr) {
    screenkit::NextMessageAnswers(button, seen, OnModalWith);
}

// Pumps events until `done` or `ms` milliseconds of real time have passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = screenkit::kEventMs) { return screenkit::PumpUntil(done, ms); }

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
