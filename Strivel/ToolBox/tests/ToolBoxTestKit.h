#pragma once

// Test support for the tools window and its pages: scripts for the modal
// windows they open (found by a control only that window has), the number
// pad's and keyboard's entries, a recording host view and a document
// stand-in with the answers a test gives it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/CommDocBase.h"

namespace tbtest {

constexpr int kPadPoint = 3011;      // the number pad
constexpr int kKeyboardEdit = 1000;  // the keyboard
constexpr int kBoxText = 1113;       // the big message box
constexpr int kBoxYes = 1, kBoxNo = 7, kBoxCancel = 2, kBoxOk = 3;
constexpr int kPromptUsers = 1154;   // the passcode prompt

using uitest::OnModalWith;

// Types `text` (digits and points) on the number pad; OK when `confirm`.
inline void TypeOnPad(ui::Dialog& pad, const std::string& text, bool confirm = true) {
    for (char ch : text) {
        const int id = ch == '.' ? kPadPoint : ch == '0' ? 3010 : 3000 + (ch - '0');
        ASSERT_TRUE(uitest::Click(pad, id)) << "pad key " << ch;
    }
    ASSERT_TRUE(uitest::Click(pad, confirm ? ui::IDOK : ui::IDCANCEL));
}

// The next number pad gets `text`; an empty text cancels it.
inline void NextPadTypes(const std::string& text) {
    OnModalWith(kPadPoint, [text](ui::Dialog& pad) { TypeOnPad(pad, text, !text.empty()); });
}

// The next keyboard gets `text` in place of what it shows and is confirmed.
inline void NextKeyboardTypes(const QString& text) {
    OnModalWith(kKeyboardEdit, [text](ui::Dialog& keys) {
        QWidget* edit = keys.GetDlgItem(kKeyboardEdit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        ASSERT_TRUE(uitest::Click(keys, ui::IDOK));
    });
}

// The next big message box: its text is kept in `seen` and `button` pressed.
inline void NextBoxAnswers(int button, QString* seen = nullptr) {
    OnModalWith(kBoxText, [button, seen](ui::Dialog& box) {
        if (seen) *seen = box.GetDlgItemText(kBoxText);
        ASSERT_TRUE(uitest::Click(box, button)) << "box button " << button;
    });
}

// The host's active view as the pages see it: every message it gets.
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
    std::vector<std::pair<unsigned, ui::WPARAM>> Calls() const {
        std::vector<std::pair<unsigned, ui::WPARAM>> out;
        for (const Seen& s : seen) out.emplace_back(s.id, s.w);
        return out;
    }
};

// A document that answers what the test sets.
class FakeDocument : public CCommDocBase {
public:
    bool HasUnitSettings() override { return unitSettings; }
    bool IsCalibrationDrivePresent() override { return calibrationDrive; }
    uint8_t LoginUser(const std::string& user, const std::string& passcode, uint32_t mask) override {
        logins.push_back(user + ":" + passcode);
        (void)mask;
        if (user != goodUser) return 0;
        if (passcode != goodPasscode) return 0;
        return rightGranted ? 1 : 0xFF;
    }
    std::shared_ptr<stBarcode> GetBarcode() override { return barcode; }
    void SetBarcode(std::shared_ptr<stBarcode> b) override { barcode = std::move(b); }

    bool unitSettings = true;
    bool calibrationDrive = false;
    std::string goodUser = "setter", goodPasscode = "1357";
    bool rightGranted = true;
    std::vector<std::string> logins;
    std::shared_ptr<stBarcode> barcode;
};

// Processes events until `done` or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace tbtest
