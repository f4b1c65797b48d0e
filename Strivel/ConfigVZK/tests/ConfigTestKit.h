#pragma once

// Test support for the configuration screens: scripts for the modal windows
// they open (found by a control only that window has), the number pad's
// keys, and a recording host view that the screens report to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

namespace configtest {

// Controls that tell the modal windows apart.
constexpr int kPadPoint = 3011;         // the number pad
constexpr int kKeyboardEdit = 1000;     // the keyboard
constexpr int kBoxText = 1113;          // the big message box
constexpr int kBoxYes = 1, kBoxNo = 7, kBoxCancel = 2, kBoxOk = 3;
constexpr int kRestartText = 3130;      // the restart notice
constexpr int kDlgMsgText = 1245;       // the plain message dialog

using uitest::OnModalWith;

// Types `text` (digits and a point) on the number pad; OK when `confirm`.
inline void TypeOnPad(ui::Dialog& pad, const std::string& text, bool confirm = true) {
    for (char ch : text) {
        const int id = ch == '.' ? kPadPoint : ch == '0' ? 3010 : 3000 + (ch - '0');
        ASSERT_TRUE(uitest::Click(pad, id)) << "pad key " << ch;
    }
    ASSERT_TRUE(uitest::Click(pad, confirm ? ui::IDOK : ui::IDCANCEL));
}

// Clicks `id` on `page` with `typed` on the number pad that opens; the text of
// the refusal box, empty when the value was taken.
inline QString EnterOnPad(ui::Dialog& page, int id, const std::string& typed) {
    QString refusal;
    OnModalWith(kPadPoint, [&refusal, typed](ui::Dialog& pad) {
        OnModalWith(kBoxText, [&refusal](ui::Dialog& box) {
            refusal = box.GetDlgItemText(kBoxText);
            uitest::Click(box, kBoxOk);
        });
        TypeOnPad(pad, typed);
    });
    EXPECT_TRUE(uitest::Click(page, id)) << "control " << id;
    const QString result = refusal;
    // A value in range leaves the box script waiting: close it off with a box of our own.
    if (result.isEmpty()) {
        CBigMessageBox flush(0, nullptr);
        flush.ShowOnce("", "flush", config::kButtonsOk, false);
    }
    return result;
}

// The next number pad gets `text`; an empty text cancels it.
inline void NextPadTypes(const std::string& text) {
    OnModalWith(kPadPoint, [text](ui::Dialog& pad) { TypeOnPad(pad, text, !text.empty()); });
}

// The next big message box: its text is kept in `seen` (when given) and
// `button` is pressed.
inline void NextBoxAnswers(int button, QString* seen = nullptr) {
    OnModalWith(kBoxText, [button, seen](ui::Dialog& box) {
        if (seen) *seen = box.GetDlgItemText(kBoxText);
        ASSERT_TRUE(uitest::Click(box, button)) << "box button " << button;
    });
}

// Chooses the entry whose item data is `data` in list `id`, as a finger on
// the opened list would; false when the list or the entry is missing.
inline bool Choose(ui::Dialog& dialog, int id, int data) {
    auto* list = dialog.Item<QComboBox>(id);
    if (!list || !list->isEnabled()) return false;
    const int index = list->findData(data);
    if (index < 0) return false;
    list->setCurrentIndex(index);
    emit list->activated(index);
    return true;
}

// The item data of every entry of list `id`.
inline std::vector<int> Entries(const ui::Dialog& dialog, int id) {
    std::vector<int> out;
    if (auto* list = dialog.Item<QComboBox>(id))
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemData(i).toInt());
    return out;
}

// A window the pages post their requests to: every message it gets, once
// the posted ones were delivered (Drain).
class RecordingWindow : public QWidget {
public:
    explicit RecordingWindow(std::vector<unsigned> ids) {
        for (unsigned id : ids)
            ui::MessageMap::Of(this).On(id, [this](ui::Message& m) -> ui::LRESULT {
                seen.emplace_back(m.id, m.wParam);
                return 0;
            });
    }
    const std::vector<std::pair<unsigned, ui::WPARAM>>& Drain() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return seen;
    }
    std::vector<std::pair<unsigned, ui::WPARAM>> seen;
};

// The host's active view as the screens see it: every message it gets.
class RecordingHost : public QObject {
public:
    struct Seen {
        unsigned id;
        ui::WPARAM w;
        ui::LPARAM l;
        std::string text;  // the payload's text or names, joined by '|'
    };
    explicit RecordingHost(std::vector<unsigned> ids) {
        for (unsigned id : ids)
            ui::MessageMap::Of(this).On(id, [this](ui::Message& m) -> ui::LRESULT {
                std::string text;
                if (auto* t = dynamic_cast<ConfigTextPayload*>(m.payload.get())) text = t->text;
                seen.push_back({m.id, m.wParam, m.lParam, text});
                return 0;
            });
        ui::SetActiveView(this);
    }
    ~RecordingHost() override { ui::SetActiveView(nullptr); }
    std::vector<Seen> seen;
    std::vector<std::pair<unsigned, ui::LPARAM>> Calls() const {
        std::vector<std::pair<unsigned, ui::LPARAM>> out;
        for (const Seen& s : seen) out.emplace_back(s.id, s.l);
        return out;
    }
};

}  // namespace configtest

#include <stdlib.h>

#include <filesystem>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace configtest {

// The application, and runtime and data folders of the test's own.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        m_runtime = MakeFolder("strivel-config-run-XXXXXX");
        m_data = MakeFolder("strivel-config-data-XXXXXX");
        ::setenv("STRIVEL_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("STRIVEL_DATA_DIR", m_data.c_str(), 1);
        ::unsetenv("INVOCATION_ID");
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        ::unsetenv("STRIVEL_DATA_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
        std::filesystem::remove_all(m_data, ec);
    }
    static std::filesystem::path MakeFolder(const char* pattern) {
        std::string t = (std::filesystem::temp_directory_path() / pattern).string();
        if (!::mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp failed";
        return t;
    }

    // A container of `channels` channels with post-analysis records, and unit
    // settings of machine type `type`.
    void MakeUnit(int channels, uint8_t type) {
        for (int c = 0; c < channels; ++c)
            container.Record(c, CObjConfigContainer::kSlotPostAnalysis) = std::make_shared<CObjConfigPostAnalysis>(c, type);
        auto unit = std::make_shared<CObjConfigDevice>();
        unit->SetByte(0, type);
        container.m_spConfigDevice = unit;
    }
    CObjConfigPostAnalysis& Post(int c) {
        return *dynamic_cast<CObjConfigPostAnalysis*>(container.Record(c, CObjConfigContainer::kSlotPostAnalysis).get());
    }
    CObjConfigDevice& Unit() { return *dynamic_cast<CObjConfigDevice*>(container.m_spConfigDevice.get()); }

    std::filesystem::path m_runtime, m_data;
    CObjConfigContainer container;
    stLoggedUserBlock user;
};

}  // namespace configtest
