// The status bar's pictures on a real frame and document without a logic:
// the refresh that follows every curve shows the right picture each time and
// takes it from the picture library that the process loaded once.
#include <gtest/gtest.h>

#include <QLabel>

#include "Platform/Module.h"
#include "Platform/Ui/ImageRes.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"

using namespace doctest;

namespace {

QImage Shown(const CSVStatusBar* bar, int id) {
    return static_cast<const QLabel*>(bar->Control(id))->pixmap().toImage();
}

QImage AsShown(int bitmap) { return QPixmap::fromImage(ui::ImageRes::LoadBitmap(bitmap)).toImage(); }

TEST(StatusBarPictures, RefreshesShowTheirPicturesFromTheLibraryLoadedOnce) {
    App();
    testsupport::IsolatedFolders folders;
    CCommDoc doc(OperatorOptions());
    CMainFrame frame(&doc);
    CSVStatusBar* bar = frame.StatusBar();
    const std::size_t loaded = platform::Module::FreshLoads(ui::kImageResModule);
    ASSERT_EQ(loaded, 1u) << "the frame's pictures come from one load";

    const QImage idle = AsShown(377), learning = AsShown(378);
    ASSERT_FALSE(idle.isNull());
    ASSERT_NE(idle, learning);
    EXPECT_FALSE(Shown(bar, CSVStatusBar::IDC_LOGIN).isNull());
    // A curve arrives, the channel's state flips, and the frame refreshes the bar, many times over.
    for (int curve = 0; curve < 40; ++curve) {
        SCOPED_TRACE(curve);
        const bool active = curve % 2 == 1;
        doc.m_ChannelData.m_bActive[0] = active;
        ui::SendMessage(&frame, UM_REFRESH_STATUS_BAR, 0, 0);
        ASSERT_EQ(Shown(bar, CSVStatusBar::IDC_EXTRA_ICON), active ? learning : idle);
    }
    EXPECT_EQ(platform::Module::FreshLoads(ui::kImageResModule), loaded) << "no refresh loads the library anew";
}

}  // namespace
