#pragma once

// Test support for the configuration screens: the shared screen kit, the
// number pad's entries with their refusals, the lists' entries, and
// recording windows that the screens report to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/ConfigVZK/DlgConfig.h"
#include "tests/support/ScreenTestKit.h"

namespace configtest {

using namespace screenkit::markers;
using screenkit::NextBoxAnswers;
using screenkit::NextPadTypes;
using screenkit::TypeOnPad;
using uitest::OnModalWith;

constexpr int kRestartText = 3130;      // the restart notice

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

// The host's active view as the screens see it: every message it gets, with
// the text or names of its payload joined by '|'.
class RecordingHost : public screenkit::RecordingHost {
public:
    explicit RecordingHost(std::vector<unsigned> ids)
        : screenkit::RecordingHost(std::move(ids), {}, [](const ui::Message& m) {
              auto* t = dynamic_cast<ConfigTextPayload*>(m.payload.get());
              return t ? t->text : std::string();
          }) {}
};

}  // namespace configtest

#include <filesystem>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace configtest {

// The application, and runtime and data folders of the test's own.
class ConfigTest : public screenkit::FoldersTest {
protected:
    ConfigTest() : screenkit::FoldersTest("config") {}
    void SetUp() override {
        screenkit::FoldersTest::SetUp();
        ::unsetenv("INVOCATION_ID");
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

    CObjConfigContainer container;
    stLoggedUserBlock user;
};

}  // namespace configtest
