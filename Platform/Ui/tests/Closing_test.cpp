// A close request ends every modal run under way and every later one, so that
// the program leaves its handlers and ends from main().

#include "Platform/Ui/Closing.h"

#include <gtest/gtest.h>

#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/tests/UiTest.h"

namespace {

class Counted : public ui::Dialog {
public:
    bool OnInitDialog() override {
        ++initialised;
        return true;
    }
    int initialised = 0;
};

TEST(Closing, EndsNestedModalRunsAndRefusesLaterOnes) {
    uitest::App();
    Counted outer, inner, later;
    int innerResult = -1;
    bool requestedInside = false;
    uitest::OnNextDialog([&](ui::Dialog& o) {
        uitest::OnNextDialog(
            [&](ui::Dialog&) {
                EXPECT_FALSE(ui::CloseRequested());
                ui::RequestClose();
                requestedInside = ui::CloseRequested();
            },
            &o);
        // A handler that asks until it is answered: its window ends at once.
        innerResult = inner.DoModal();
        EXPECT_EQ(later.DoModal(), ui::IDCANCEL);
    });
    EXPECT_EQ(outer.DoModal(), ui::IDCANCEL) << "the run that was open under the inner one";
    EXPECT_TRUE(requestedInside);
    EXPECT_EQ(innerResult, ui::IDCANCEL);
    EXPECT_EQ(later.initialised, 0) << "a run asked for after the request shows nothing";
    EXPECT_FALSE(later.isVisible());
    EXPECT_EQ(Counted().DoModal(), ui::IDCANCEL) << "and so does every later one";
}

}  // namespace
