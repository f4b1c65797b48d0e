// The log toolbar: which step buttons it shows and enables, its captions and
// curve counter for the live list and an open log file, and the messages its
// buttons post.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <ctime>
#include <memory>

#include "Platform/Ui/PictureButton.h"
#include "Platform/Ui/RepeatButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/View/LogToolbar.h"

namespace {

// One row of input state and the look expected for it. The index counts from 0 and the counter
// text from 1, so index 4 of 5 reads "Cycle 5/5".
struct BarState {
    const char* name;
    bool paused;
    bool logOpen;
    bool autoAdvance;
    int index, count;  // live list position, or log index and count when a log is open
    bool first, previous, next, last, jumpShown;
    const char* counter;
    const char* open;
};

class ToolbarRefresh : public ::testing::TestWithParam<BarState> {};

// Gives null when the id names no button. Callers use the result unchecked, so pass only ids of
// real buttons.
QAbstractButton* Button(CLogToolbar& bar, int id) { return qobject_cast<QAbstractButton*>(bar.GetDlgItem(id)); }

TEST_P(ToolbarRefresh, StepButtonsCounterAndCaptions) {
    const BarState& s = GetParam();
    doctest::App();
    doctest::RecordingWindow main, view;
    CChannelDataBlock data;
    // The bar looks at the selected channel, so all per-channel data below goes into entry 0. A
    // different channel here would need the other indexes changed with it.
    data.m_nSelectedChannel = 0;
    data.m_bPaused[0] = s.paused ? 1 : 0;
    data.m_nLogView = s.logOpen ? 1 : 0;
    if (s.logOpen) {
        data.m_nLogCurrentRecord[0] = s.index;
        data.m_nLogRecordCount[0] = s.count;
        auto curve = std::make_shared<CObjCurveVZK>(0, 0);
        std::tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so 124, 2, 5 is 5 March 2024. mktime takes
        // this as local time and, with tm_isdst at -1, works out daylight saving itself; the
        // expected "08:07" therefore relies on the bar showing local time as well.
        t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 8, t.tm_min = 7, t.tm_isdst = -1;
        curve->m_Block.timeStamp = int64_t(std::mktime(&t));
        data.m_spDisplayedRun[0] = curve;
    } else {
        // The entries stay at their defaults, because the live counter needs only the length of
        // the list and the shown index.
        data.m_spDisplayed[0]->resize(size_t(s.count));
        data.m_nShownIndex[0] = s.index;
    }
    CLogToolbar bar(nullptr, &main, &view);
    bar.SetDataSource(&data);
    // Auto advance is kept by the bar and not in the data block, so it is switched on through its
    // button, before the Refresh under test.
    if (s.autoAdvance) Button(bar, CLogToolbar::kAutoAdvance)->click();
    bar.Refresh();
    EXPECT_EQ(Button(bar, CLogToolbar::kFirst)->isEnabled(), s.first);
    EXPECT_EQ(Button(bar, CLogToolbar::kPrevious)->isEnabled(), s.previous);
    EXPECT_EQ(Button(bar, CLogToolbar::kNext)->isEnabled(), s.next);
    EXPECT_EQ(Button(bar, CLogToolbar::kLast)->isEnabled(), s.last);
    // isHidden() reads the button's own flag. The bar is never shown here, so isVisible() would be
    // false for every button and prove nothing.
    EXPECT_EQ(!Button(bar, CLogToolbar::kJump)->isHidden(), s.jumpShown);
    // Any one of the three states brings the step buttons up. In the "LiveNotPaused" row none
    // holds, and they are hidden as well as disabled.
    const bool stepsShown = s.autoAdvance || s.paused || s.logOpen;
    EXPECT_EQ(!Button(bar, CLogToolbar::kNext)->isHidden(), stepsShown);
    auto* counter = qobject_cast<QLabel*>(bar.GetDlgItem(CLogToolbar::kCounter));
    EXPECT_EQ(counter->text().toStdString(), s.counter);
    EXPECT_EQ(Button(bar, CLogToolbar::kOpen)->text().toStdString(), s.open);
    EXPECT_EQ(Button(bar, CLogToolbar::kLogging)->isEnabled(), !s.logOpen);
}

// At either end of the list the two buttons leading past it are disabled. With auto advance all
// four are, even at 2 of 3 where both directions have records. The counter's second line holds the
// time of the displayed run for a log, and a single space for the live list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolbarRefresh,
    ::testing::Values(
        BarState{"PausedAtFirstOfFive", true, false, false, 0, 5, false, false, true, true, false, "Cycle 1/5\n ", "OPEN\nLOGFILE"},
        BarState{"PausedAtLastOfFive", true, false, false, 4, 5, true, true, false, false, false, "Cycle 5/5\n ", "OPEN\nLOGFILE"},
        BarState{"LiveNotPaused", false, false, false, 2, 5, false, false, false, false, false, "", "OPEN\nLOGFILE"},
        BarState{"LogAtFirstOfThree", false, true, false, 0, 3, false, false, true, true, true, "Cycle 1/3\n 08:07 05/03/2024", "CLOSE\nLOGFILE"},
        BarState{"LogInTheMiddle", false, true, false, 1, 3, true, true, true, true, true, "Cycle 2/3\n 08:07 05/03/2024", "CLOSE\nLOGFILE"},
        BarState{"AutoAdvanceShowsStepsDisabled", false, true, true, 1, 3, false, false, false, false, true, "Cycle 2/3\n 08:07 05/03/2024", "CLOSE\nLOGFILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogToolbar, CommentButtonAndPostedCommands) {
    doctest::App();
    doctest::RecordingWindow main, view;
    CChannelDataBlock data;
    data.m_nLogView = 1;
    // The caption depends on the text: with a comment present it offers editing, even though the
    // code is 0.
    data.m_strComment[0] = "noted";  // code 0, but a text
    CLogToolbar bar(nullptr, &main, &view);
    bar.SetDataSource(&data);
    bar.Refresh();
    EXPECT_FALSE(Button(bar, CLogToolbar::kComment)->isHidden());
    EXPECT_EQ(Button(bar, CLogToolbar::kComment)->text().toStdString(), "Edit Comment");
    Button(bar, CLogToolbar::kComment)->click();
    Button(bar, CLogToolbar::kOpen)->click();
    // click() does nothing on a disabled button, and this data holds no log records to step to, so
    // the button is enabled by hand.
    Button(bar, CLogToolbar::kNext)->setEnabled(true);
    Button(bar, CLogToolbar::kNext)->click();
    doctest::Pump(std::chrono::milliseconds(50));
    // The comment request goes to the view, while the open and step buttons post to the main
    // window with their own id in lParam.
    EXPECT_TRUE(view.Has(UM_ADD_LOG_COMMENT, 1, 0));
    EXPECT_TRUE(main.Has(UM_LOG_TOOLBAR_COMMAND, 0, CLogToolbar::kOpen));
    EXPECT_TRUE(main.Has(UM_LOG_TOOLBAR_COMMAND, 0, CLogToolbar::kNext));

    // Emptying the text alone does not touch the caption; Refresh has to run before "Add Comment"
    // appears.
    data.m_strComment[0].clear();
    bar.Refresh();
    EXPECT_EQ(Button(bar, CLogToolbar::kComment)->text().toStdString(), "Add Comment");

    // In remote mode the pause button closes the remote link.
    bar.SetRemoteMode(true);
    Button(bar, CLogToolbar::kPause)->setEnabled(true);
    Button(bar, CLogToolbar::kPause)->click();
    doctest::Pump(std::chrono::milliseconds(50));
    EXPECT_TRUE(view.Has(UM_REMOTE_DISCONNECT_2, 0, 0));
    // Checked after the loop has run, so a pause command posted to the main window as well would
    // have arrived by now.
    EXPECT_FALSE(main.Has(UM_LOG_TOOLBAR_COMMAND, 0, CLogToolbar::kPause));
}

TEST(LogToolbar, TheStepButtonsShowTheirPicturesAndOnlyPreviousAndNextRepeat) {
    doctest::App();
    doctest::RecordingWindow main, view;
    CLogToolbar bar(nullptr, &main, &view);
    struct Step {
        int id, picture;
        bool repeats;
    };
    const Step steps[] = {
        {CLogToolbar::kFirst, CLogToolbar::kPictureFirst, false},
        {CLogToolbar::kPrevious, CLogToolbar::kPicturePrevious, true},
        {CLogToolbar::kNext, CLogToolbar::kPictureNext, true},
        {CLogToolbar::kLast, CLogToolbar::kPictureLast, false},
    };
    for (const Step& s : steps) {
        auto* b = qobject_cast<ui::PictureButton*>(bar.GetDlgItem(s.id));
        // Stops the test on a missing or wrong button, since the lines below dereference it.
        ASSERT_TRUE(b) << s.id;
        EXPECT_TRUE(b->HasImage()) << s.id << ": ImageRes has the picture";
        EXPECT_EQ(b->ImageId(), s.picture) << s.id;
        // A repeating button passes both casts, to picture button and to repeat button. For first
        // and last the second cast must fail, so holding them down does not step again and again.
        EXPECT_EQ(qobject_cast<CRepeatButton*>(b) != nullptr, s.repeats) << s.id;
    }
}

}  // namespace
