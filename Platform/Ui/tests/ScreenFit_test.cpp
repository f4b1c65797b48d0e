/*
 * Checks OffPanel, which lists the parts of a dialog that a user of the 800x480 panel could not
 * reach. Each case builds a dialog, which is inspected without a modal run, and names either no
 * fault or a piece of the single fault expected. The cases pair real cuts with look-alikes that
 * must pass, such as hidden controls and scrolled content.
 */
#include "Platform/Ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>

#include <functional>

#include "Platform/Ui/tests/UiTest.h"

using namespace ui;

namespace {

struct Case {
    const char* what;
    std::function<void(Dialog&)> build;
    QString fault;  // a part of the one fault expected; empty: it fits
};

TEST(ScreenFit, FindsWhatIsOutOfReachOnThePanel) {
    uitest::App();
    const std::vector<Case> cases = {
        {"a full-panel window with a button in its corner",
         [](Dialog& d) {
             d.SetClientSize(800, 480);
             // The button ends at 700 + 100 = 800 and 430 + 50 = 480, exactly on the edges, which
             // still counts as inside.
             d.AddControl(1, new QPushButton("OK"), QRect(700, 430, 100, 50));
         },
         ""},
        {"a window taller than the panel",
         [](Dialog& d) { d.SetClientSize(760, 560); },
         "760x560, larger than the 800x480 panel"},
        {"a window wider than the panel",
         [](Dialog& d) { d.SetClientSize(900, 420); },
         "900x420"},
        {"a button below the window's edge",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             // The button ends at 280 + 40 = 320, 20 pixels below the client height of 300.
             d.AddControl(1, new QPushButton("Close"), QRect(10, 280, 100, 40));
         },
         "control 1 \"Close\" at 10,280 100x40 is cut by the window"},
        {"a button cut by the group box holding it",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             auto* box = new QGroupBox("Group");
             d.AddControl(10, box, QRect(0, 0, 200, 100));
             auto* b = new QPushButton("Start", box);
             // The right edge is at 150 + 100 = 250, past the box's 200 but well within the
             // window's 400, so each child is measured against its parent too. The button was not
             // added through AddControl and has no number, so the fault names it by class.
             b->setGeometry(150, 20, 100, 30);
         },
         "QPushButton \"Start\" at 150,20 100x30 is cut by control 10"},
        {"a hidden button off the window",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             // It lies wholly below the 300 pixel window, but a hidden control is not reported.
             d.AddControl(1, new QPushButton("Hidden"), QRect(10, 400, 100, 40))->hide();
         },
         ""},
        {"buttons deep in a scrolled page, the page's area inside the window",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             auto* area = new QScrollArea;
             auto* page = new QWidget;
             // The page is 900 high in an area of 300. The button at 850 can be scrolled to, so
             // only the area itself has to fit.
             page->resize(380, 900);
             (new QPushButton("Far down", page))->setGeometry(10, 850, 100, 40);
             area->setWidget(page);
             d.AddControl(20, area, QRect(0, 0, 400, 300));
         },
         ""},
        {"a scrolled area that itself reaches below the window",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             auto* area = new QScrollArea;
             area->setWidget(new QWidget);
             // Scrolling does not help here: the area ends at 350 in a window of 300, so its own
             // lower edge is cut.
             d.AddControl(20, area, QRect(0, 0, 400, 350));
         },
         "control 20 at 0,0 400x350 is cut by the window"},
        {"a spin box, whose editor is a part of it",
         [](Dialog& d) {
             d.SetClientSize(200, 100);
             // The editor inside a QSpinBox is a child widget of its own, and must not be reported
             // as a cut control.
             d.AddControl(30, new QSpinBox, QRect(10, 10, 120, 30));
         },
         ""},
        {"a window placed so that its lower part is off the panel",
         [](Dialog& d) {
             d.SetClientSize(400, 300);
             const QRect screen = d.screen()->geometry();
             // Only about 100 of the 300 rows stay on the screen. The position is taken from the
             // real screen, so the case does not depend on its size.
             d.move(screen.left(), screen.bottom() - 100);
         },
         "off the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog d;
        c.build(d);
        const QStringList faults = OffPanel(d);
        // An empty fault needs its own branch, because contains() is true for an empty string and
        // would accept any fault.
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
        } else {
            // ASSERT and not EXPECT, since faults[0] below must not be read from an empty list.
            // Printing the whole list shows what was found instead.
            ASSERT_EQ(faults.size(), 1) << faults.join("; ").toStdString();
            EXPECT_TRUE(faults[0].contains(c.fault)) << faults[0].toStdString();
        }
    }
}

}  // namespace
