// The real-time mode screen on the unit: the operator program (its own
// application object, frame and view) on the real logic and the emulated
// acquisition box. The screen, loaded by name as TuneMode, starts a 3 s
// capture; the logic streams sample blocks and the plot shows the
// emulator's strokes; the capture is saved under a name typed on the touch
// keyboard, lands in RealTimeFiles/ and is listed by the load dialog; once
// the screen is closed the unit is back in its cycle and judges strokes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "Platform/Ui/Dialog.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;

namespace {

constexpr int kStart = 1004, kSave = 1008, kLoad = 1009, kPlot = 1014;
constexpr int kKeyboardEdit = 1000;
const char* const kName = "stroke3s";

// How many pixels of two pictures of one size differ.
int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

void ClickLater(QWidget* button) {
    // From an event of its own: what the click opens runs its own modal loop.
    QTimer::singleShot(0, button, [button] { static_cast<QAbstractButton*>(button)->click(); });
}

class RealTimeModeOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 2;  // two strokes a second
        StartLogic(1, o);
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptions());
        ASSERT_TRUE(app->InitInstance());
        view = app->Frame()->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }

    std::unique_ptr<CStrivelApp> app;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

// The steps of the operator at the open screen, one per tick.
struct Operator {
    enum Step { Find, Capturing, Naming, Saved, Listing, Done } step = Find;
    ui::Dialog* screen = nullptr;
    QImage before, after;
    bool sawStopEnabled = false;
    std::vector<std::string> listed;
    std::string failure;

    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool gaveUp = false;

    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // A step that never comes must not hang the run: close what is open.
        if (step != Done && std::chrono::steady_clock::now() - started > 35s) {
            gaveUp = true;
            if (modal) QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        switch (step) {
        case Find:
            if (auto* d = dynamic_cast<ui::Dialog*>(modal); d && d->windowTitle() == "Real Time Mode") {
                screen = d;
                before = screen->GetDlgItem(kPlot)->grab().toImage();
                ClickLater(screen->GetDlgItem(kStart));
                step = Capturing;
            }
            return;
        case Capturing:
            if (!screen->GetDlgItem(kStart)->isEnabled()) {
                sawStopEnabled = true;
                return;
            }
            if (!sawStopEnabled) return;
            after = screen->GetDlgItem(kPlot)->grab().toImage();
            ClickLater(screen->GetDlgItem(kSave));
            step = Naming;
            return;
        case Naming:
            if (auto* d = dynamic_cast<ui::Dialog*>(modal); d && d != screen) {
                auto* field = qobject_cast<QLineEdit*>(d->GetDlgItem(kKeyboardEdit));
                if (!field) return;
                field->setText(kName);
                d->OnCommand(ui::IDOK);
                step = Saved;
            }
            return;
        case Saved:
            if (modal != screen) return;
            ClickLater(screen->GetDlgItem(kLoad));
            step = Listing;
            return;
        case Listing:
            if (auto* list = qobject_cast<CDlgListFiles*>(modal)) {
                // The names as the list shows them, without their extension.
                if (auto* box = list->findChild<QListWidget*>())
                    for (int k = 0; k < box->count(); ++k) listed.push_back(box->item(k)->text().toStdString());
                list->OnCommand(ui::IDCANCEL);
                QTimer::singleShot(0, screen, [s = screen] { s->close(); });
                step = Done;
            }
            return;
        case Done: return;
        }
    }
};

}  // namespace

TEST_F(RealTimeModeOnTheUnit, CapturesTheStrokesSavesThemAndHandsTheUnitBack) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); }))
        << "the program did not connect by itself";
    ASSERT_TRUE(PumpUntil([&] { return doc->m_Config.m_spConfigDevice != nullptr; })) << "no unit settings";
    // The unit judges strokes before the screen opens.
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsChannelActive(0) && Run(); }, 30s)) << "no judged stroke";

    Operator op;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { op.Tick(); });
    ticks.start(20);
    bool closed = false;
    QTimer::singleShot(0, view, [&] {
        ui::SendMessage(view, UM_OPEN_TUNE_MODE, 0, 0);  // returns when the screen has closed
        closed = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return closed || op.step == Operator::Done; }, 40s)) << "stuck at step " << op.step;
    ASSERT_TRUE(PumpUntil([&] { return closed; })) << "the screen did not close";
    ticks.stop();

    ASSERT_FALSE(op.gaveUp) << "gave up at step " << op.step;
    ASSERT_EQ(op.step, Operator::Done);
    // The plot shows what the unit streamed.
    EXPECT_GT(Differing(op.before, op.after), 500) << "the plot looks as it did before the capture";
    // The file holds one 3 s capture of force and distance at the unit's rate.
    const auto file = platform::DataFolder() / "RealTimeFiles" / (std::string(kName) + ".rt3");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(op.listed, (std::vector<std::string>{kName}));
    stRTFileHeader header;
    CRTCurves curves;
    const RTResult read = LoadCaptureFile(file, header, curves);
    ASSERT_TRUE(read) << read.error;
    ASSERT_EQ(curves.CaptureCount(0), 1u);
    const auto capture = curves.Capture(0, 0);
    const uint32_t expected = 3u * header.m_nSampleRate;
    EXPECT_GT(header.m_nSampleRate, 0);
    EXPECT_EQ(capture->Count(), expected);
    // Six strokes in 3 s: the force rises well above its level between strokes.
    EXPECT_GT(capture->m_nMax1 - capture->m_nMin1, 1000) << "max " << capture->m_nMax1 << " min " << capture->m_nMin1;

    // Closed: out of real-time mode, the next strokes are judged again.
    EXPECT_EQ(doc->HeldBackQueue(), nullptr);
    const CurvePtr last = Run();
    EXPECT_TRUE(PumpUntil([&] { return Run() && Run() != last; })) << "no stroke judged after the screen closed";
}
