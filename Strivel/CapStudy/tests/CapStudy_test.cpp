// The study screen loaded by name as the operator program loads it: it lies
// within the panel, and its copy button asks the host view to copy the
// study's log set to the drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Ui/ScreenFit.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/CapStudy.h"
#include "Shared/Contracts/ViewMessages.h"
#include "tests/support/Waits.h"

namespace {

TEST(CapStudyScreen, FitsThePanelAndItsCopyButtonAsksTheHostForTheCopy) {
    uitest::App();
    auto module = platform::Module::Load(kCapStudyModule);
    ASSERT_TRUE(module);
    auto* make = module->Function<CDlgCapStudy*()>(kGetCapStudyDialog);
    ASSERT_TRUE(make);
    std::unique_ptr<CDlgCapStudy> study(make());
    ASSERT_TRUE(study);
    QObject view;
    int copies = 0;
    ui::MessageMap::Of(&view).On(UM_CAP_STUDY_LOG, [&](ui::Message&) -> ui::LRESULT {
        ++copies;
        return 0;
    });
    study->SetStudyOptions(5, 0, 0, 3);
    study->SetHost(nullptr, &view);
    ASSERT_TRUE(study->Create());
    const ui::ScreenShot shot = ui::TakeScreenShot("cap-study", *study);
    EXPECT_TRUE(shot.offPanel.isEmpty()) << shot.offPanel.join("; ").toStdString();
    auto* copy = study->findChild<QPushButton*>("copy-log");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isVisible());
    copy->click();
    const auto limit = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (copies == 0 && std::chrono::steady_clock::now() < limit) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(copies, 1) << "no copy asked of the host";
    study->EndDialog(ui::IDOK);
}

}  // namespace
