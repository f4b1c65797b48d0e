// The program's own stacking of its windows: what stands above what, and which
// window takes the input, after shows, raises and modal runs.

#include "Platform/Ui/WindowStack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/tests/UiTest.h"

using ui::WindowStack;

namespace {

// The names of the stack's windows, the bottom first.
std::string Names() {
    // Bottom-first names joined by single spaces, so a whole stack compares as one string such as
    // "main tool".
    std::string names;
    for (QWidget* w : WindowStack::Instance()->Order()) names += (names.empty() ? "" : " ") + w->objectName().toStdString();
    return names;
}

// An empty stack reads as "none", so a failed expectation prints a word instead of following a
// null pointer.
std::string TopName() {
    QWidget* top = WindowStack::Instance()->TopWindow();
    return top ? top->objectName().toStdString() : std::string("none");
}

// Lets the queued restacks run.
void Settle() {
    // Handling one event may post another, so a single pass might stop before the order has
    // settled. The count is fixed, so the helper ends even if events keep arriving.
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
}

// The application has to exist before the stack is installed and before a widget is made. The main
// window is shown and settled first, which is why it is the bottom entry in the orders below.
class WindowStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        WindowStack::Install();
        main = Make("main", nullptr);
        main->setGeometry(0, 0, 800, 480);
        main->show();
        Settle();
    }
    // Popping from the back destroys the latest window first. An owned window then leaves its Qt
    // parent before that parent dies; the other way round, the parent would delete it and its
    // unique_ptr would delete it again.
    void TearDown() override {
        // The windows opened over another go before it.
        while (!windows.empty()) windows.pop_back();
        Settle();
    }
    // The window comes back hidden, and the raw pointer is good until TearDown. The Qt::Window
    // flag keeps a widget with an owner a top-level window; without it the widget would be drawn
    // inside its owner.
    QWidget* Make(const std::string& name, QWidget* owner, Qt::WindowFlags flags = Qt::Window) {
        auto w = std::make_unique<QWidget>(owner, flags);
        w->setObjectName(QString::fromStdString(name));
        w->resize(200, 100);
        QWidget* raw = w.get();
        windows.push_back(std::move(w));
        return raw;
    }
    std::vector<std::unique_ptr<QWidget>> windows;
    QWidget* main = nullptr;
};

// Modeless windows: each case shows windows and raises some, then reads the stack.
struct ModelessCase {
    const char* name;
    std::function<void(std::map<std::string, QWidget*>&)> steps;
    const char* order;  // the bottom first
};

TEST_F(WindowStackTest, ModelessWindowsStandAboveTheirOwnersAndStayOnTopWindowsAboveTheRest) {
    const ModelessCase cases[] = {
        {"a later window above an earlier", [](auto& w) { w["tool"]->show(); }, "main tool"},
        {"a raise of the owner takes its window along",
         [](auto& w) {
             w["tool"]->show();
             w["main"]->raise();
         },
         "main tool"},
        {"a raise among strangers reorders them",
         [](auto& w) {
             w["tool"]->show();
             w["loose"]->show();
             w["tool"]->raise();
         },
         "main loose tool"},
        {"stay-on-top above a window shown later",
         [](auto& w) {
             w["ontop"]->show();
             w["loose"]->show();
         },
         "main loose ontop"},
        {"a hidden window leaves the stack",
         [](auto& w) {
             // The tool window is hidden before its owner is raised, so the raise must not bring
             // it back into the order.
             w["tool"]->show();
             w["tool"]->hide();
             w["main"]->raise();
         },
         "main"},
    };
    for (const ModelessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, QWidget*> w{{"main", main}};
        w["tool"] = Make("tool", main);
        w["loose"] = Make("loose", nullptr);
        w["ontop"] = Make("ontop", nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        c.steps(w);
        Settle();
        EXPECT_EQ(Names(), c.order);
        // Windows of earlier cases stay alive in the fixture until TearDown. Hiding them keeps
        // them out of the next case's order.
        for (const char* name : {"tool", "loose", "ontop"}) w[name]->hide();
        main->raise();
        Settle();
    }
}

TEST_F(WindowStackTest, RaisingTheMainWindowNeverBuriesAnOpenBox) {
    ui::Dialog box(main);
    box.setObjectName("box");
    std::string during, top;
    // The script is armed before DoModal, which blocks until the box ends. It runs inside the
    // box's own event loop, so the order is captured there and compared after the return.
    uitest::OnNextDialog([&](ui::Dialog& d) {
        // What the main screen's return does while the box waits for its OK.
        main->showNormal();
        main->raise();
        main->activateWindow();
        Settle();
        during = Names();
        top = TopName();
        d.EndDialog(ui::IDOK);
    });
    EXPECT_EQ(box.DoModal(), ui::IDOK);
    EXPECT_EQ(during, "main box");
    EXPECT_EQ(top, "box");
    Settle();
    EXPECT_EQ(Names(), "main");
    EXPECT_EQ(TopName(), "main") << "the main window takes the input back";
}

TEST_F(WindowStackTest, ABoxOverAModalScreenStandsAboveItAndTheScreenGetsTheInputBack) {
    // A plug-in screen made without a parent, and the box of the main view opened while it runs.
    ui::Dialog screen;
    screen.setObjectName("screen");
    // The box belongs to the main window and not to the screen, so ownership alone does not put it
    // above the screen. The order must come from which modal run started later.
    ui::Dialog box(main);
    box.setObjectName("box");
    std::string withBox, topWithBox, afterBox, topAfterBox;
    uitest::OnNextDialog([&](ui::Dialog& s) {
        // The screen is still the active modal window when this inner script is armed. Passing it
        // as the window to skip makes the script wait for the box.
        uitest::OnNextDialog(
            [&](ui::Dialog& b) {
                s.raise();
                main->raise();
                Settle();
                withBox = Names();
                topWithBox = TopName();
                b.EndDialog(ui::IDOK);
            },
            &s);
        // Returns only once the inner script has ended the box, so what is read next is the stack
        // with the screen alone in its modal run.
        box.DoModal();
        Settle();
        afterBox = Names();
        topAfterBox = TopName();
        s.EndDialog(ui::IDCANCEL);
    });
    screen.DoModal();
    EXPECT_EQ(withBox, "main screen box");
    EXPECT_EQ(topWithBox, "box");
    EXPECT_EQ(afterBox, "main screen");
    EXPECT_EQ(topAfterBox, "screen");
}

TEST_F(WindowStackTest, AModalBoxStandsAboveAStayOnTopWindowItBlocks) {
    QWidget* ontop = Make("ontop", nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    ontop->show();
    Settle();
    ui::Dialog box(main);
    box.setObjectName("box");
    std::string during;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        // The stay-on-top window is raised while the box is already up, the strongest claim it can
        // make; the box must still end up above it.
        ontop->raise();
        Settle();
        during = Names();
        d.EndDialog(ui::IDOK);
    });
    box.DoModal();
    EXPECT_EQ(during, "main ontop box");
}

TEST_F(WindowStackTest, AWindowShownWhileAModalScreenRunsStandsAboveThatScreen) {
    // The progress window of work that a modal screen started, made without a parent.
    ui::Dialog screen;
    screen.setObjectName("screen");
    // Neither an owner nor a modal run ties this window to the screen. Raising the screen after
    // the window is shown checks that the window keeps its place above it.
    QWidget* progress = Make("progress", nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    std::string during;
    uitest::OnNextDialog([&](ui::Dialog& s) {
        progress->show();
        s.raise();
        Settle();
        during = Names();
        progress->hide();
        s.EndDialog(ui::IDOK);
    });
    screen.DoModal();
    EXPECT_EQ(during, "main screen progress");
}

}  // namespace
