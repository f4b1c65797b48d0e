#pragma once

// Test support shared by the screen tests: the controls that tell the modal
// windows apart, scripts for the number pad, the big message box and the
// plain message dialog, a recording host view, event pumping and folders of
// the test's own. Each screen's kit adds what only its screens need.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Waits.h"

namespace screenkit {

// Controls that tell the modal windows apart; a kit takes them all with
// `using namespace screenkit::markers`.
inline namespace markers {
constexpr int kPadPoint = 3011;      // the number pad
constexpr int kKeyboardEdit = 1000;  // the keyboard
constexpr int kBoxText = 1113;       // the big message box
constexpr int kBoxYes = 1, kBoxNo = 7, kBoxCancel = 2, kBoxOk = 3;
constexpr int kDlgMsgText = 1245;    // the plain message dialog
}  // namespace markers

// How a script waits for its window (uitest::OnModalWith, or a kit's own
// stricter form).
using ModalHook = void (*)(int marker, std::function<void(ui::Dialog&)> script);

// Types `text` (digits and points) on the number pad; OK when `confirm`.
inline void TypeOnPad(ui::Dialog& pad, const std::string& text, bool confirm = true) {
    for (char ch : text) {
        const int id = ch == '.' ? kPadPoint : ch == '0' ? 3010 : 3000 + (ch - '0');
        ASSERT_TRUE(uitest::Click(pad, id)) << "pad key " << ch;
    }
    ASSERT_TRUE(uitest::Click(pad, confirm ? ui::IDOK : ui::IDCANCEL));
}

// The next number pad gets `text`; an empty text cancels it.
inline void NextPadTypes(const std::string& text, ModalHook onModal = uitest::OnModalWith) {
    onModal(kPadPoint, [text](ui::Dialog& pad) { TypeOnPad(pad, text, !text.empty()); });
}

// The next window with text control `textId`: its text is kept in `seen`
// (when given) and `button` is pressed.
inline void NextAnswers(int textId, int button, QString* seen, ModalHook onModal) {
    onModal(textId, [textId, button, seen](ui::Dialog& window) {
        if (seen) *seen = window.GetDlgItemText(textId);
        ASSERT_TRUE(uitest::Click(window, button)) << "button " << button << " of the window with " << textId;
    });
}

// The next big message box: its text is kept in `seen` (when given) and
// `button` is pressed.
inline void NextBoxAnswers(int button, QString* seen = nullptr, ModalHook onModal = uitest::OnModalWith) {
    NextAnswers(kBoxText, button, seen, onModal);
}

// The next plain message dialog: OK (1) or No (7).
inline void NextMessageAnswers(int button, QString* seen = nullptr, ModalHook onModal = uitest::OnModalWith) {
    NextAnswers(kDlgMsgText, button, seen, onModal);
}

// The host's active view as the screens see it: every message of `ids` it
// gets, with the text `textOf` reads from it (when given); `also` runs on each.
class RecordingHost : public QObject {
public:
    struct Seen {
        unsigned id;
        ui::WPARAM w;
        ui::LPARAM l;
        std::string text;
    };
    explicit RecordingHost(std::vector<unsigned> ids, std::function<void(ui::Message&)> also = {},
                           std::function<std::string(const ui::Message&)> textOf = {}) {
        for (unsigned id : ids)
            ui::MessageMap::Of(this).On(id, [this, also, textOf](ui::Message& m) -> ui::LRESULT {
                seen.push_back({m.id, m.wParam, m.lParam, textOf ? textOf(m) : std::string()});
                if (also) also(m);
                return 0;
            });
        ui::SetActiveView(this);
    }
    ~RecordingHost() override { ui::SetActiveView(nullptr); }

    // The messages as (id, wParam) and as (id, lParam).
    std::vector<std::pair<unsigned, ui::WPARAM>> CallsW() const {
        std::vector<std::pair<unsigned, ui::WPARAM>> out;
        for (const Seen& s : seen) out.emplace_back(s.id, s.w);
        return out;
    }
    std::vector<std::pair<unsigned, ui::LPARAM>> CallsL() const {
        std::vector<std::pair<unsigned, ui::LPARAM>> out;
        for (const Seen& s : seen) out.emplace_back(s.id, s.l);
        return out;
    }

    std::vector<Seen> seen;
};

// The event limit in milliseconds, for the waits that count in them.
inline constexpr int kEventMs = int(testsupport::kEventLimit.count());

// Pumps events until `done` or `ms` milliseconds of real time have passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = kEventMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uitest::NestedModalGuard guard{std::chrono::milliseconds(ms)};
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        guard.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A fresh folder under the temporary folder; `pattern` ends in XXXXXX.
inline std::filesystem::path MakeFolder(const char* pattern) {
    std::string t = (std::filesystem::temp_directory_path() / pattern).string();
    if (!::mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp failed";
    return t;
}

using testsupport::ReadFile;
using testsupport::WriteFile;

// The application, and a runtime folder and data folder of the test's own
// (named after `tag`), so that parallel runs never meet.
class FoldersTest : public ::testing::Test {
protected:
    explicit FoldersTest(std::string tag) : m_tag(std::move(tag)) {}
    void SetUp() override {
        uitest::App();
        m_runtime = MakeFolder(("strivel-" + m_tag + "-run-XXXXXX").c_str());
        m_data = MakeFolder(("strivel-" + m_tag + "-data-XXXXXX").c_str());
        ::setenv("STRIVEL_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("STRIVEL_DATA_DIR", m_data.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        ::unsetenv("STRIVEL_DATA_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
        std::filesystem::remove_all(m_data, ec);
    }

    std::filesystem::path m_runtime;
    std::filesystem::path m_data;

private:
    std::string m_tag;
};

}  // namespace screenkit
