#pragma once

// Test support for the tools window and its pages: the shared screen kit,
// the keyboard's entries, and a document stand-in with the answers a test
// gives it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/CommDocBase.h"
#include "tests/support/ScreenTestKit.h"

namespace tbtest {

using namespace screenkit::markers;
using screenkit::NextBoxAnswers;
using screenkit::NextPadTypes;
using screenkit::RecordingHost;
using screenkit::TypeOnPad;
using uitest::OnModalWith;

constexpr int kPromptUsers = 1154;   // the passcode prompt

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
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = screenkit::kEventMs) {
    return screenkit::PumpUntil(done, milliseconds);
}

}  // namespace tbtest
