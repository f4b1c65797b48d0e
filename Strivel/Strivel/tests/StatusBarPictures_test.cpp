// The status bar's pictures on a real frame and document without a logic:
// the refresh that follows every curve shows the right picture each time and
// takes it from the picture library that the process loaded once.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <map>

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

namespace {

// Paint events per widget, of the bar and everything in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* bar) {
        bar->installEventFilter(this);
        for (QWidget* w : bar->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    std::map<QObject*, int> paints;
    int Total() const {
        int n = 0;
        for (const auto& [w, count] : paints) n += count;
        return n;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints[o];
        return false;
    }
};

TEST(StatusBarPictures, ARefreshRepaintsOnlyTheControlsWhoseContentChanged) {
    App();
    testsupport::IsolatedFolders folders;
    CCommDoc doc(OperatorOptions());
    CMainFrame frame(&doc);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CSVStatusBar* bar = frame.StatusBar();
    auto* icon = bar->Control(CSVStatusBar::IDC_EXTRA_ICON);
    auto* total = bar->Control(CSVStatusBar::IDC_COUNT_TOTAL);
    ASSERT_TRUE(icon && total);
    ui::SendMessage(&frame, UM_REFRESH_STATUS_BAR, 0, 0);
    QCoreApplication::processEvents();  // the pending repaints of the first show and refresh

    PaintCounter counter(bar);
    const QImage idle = Shown(bar, CSVStatusBar::IDC_EXTRA_ICON);
    for (int i = 0; i < 5; ++i) {
        ui::SendMessage(&frame, UM_REFRESH_STATUS_BAR, 0, 0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.Total(), 0) << "refreshes with nothing changed repaint nothing";

    // The channel starts: the state picture changes and shows; the counts stay as they were.
    doc.m_ChannelData.m_bActive[0] = true;
    ui::SendMessage(&frame, UM_REFRESH_STATUS_BAR, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints[icon], 1) << "the changed picture is repainted";
    EXPECT_EQ(counter.paints[total], 0) << "an unchanged count is not";
    EXPECT_EQ(Shown(bar, CSVStatusBar::IDC_EXTRA_ICON), AsShown(378));
    EXPECT_NE(Shown(bar, CSVStatusBar::IDC_EXTRA_ICON), idle);
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_TOTAL), "0");
}

}  // namespace
