#pragma once

// Test support for curve panels: CurveVZK.so loaded by name, display objects
// made by its GetCurve, panels drawn into images, a recording main view, and
// pixel helpers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <memory>
#include <ostream>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "tools/CurvePanel/DemoRecords.h"

// Colours and rectangles in failure messages as numbers.
inline void PrintTo(const QColor& c, std::ostream* out) {
    *out << "RGB(" << c.red() << ", " << c.green() << ", " << c.blue() << ")";
}
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << "QRect(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const CurveRect& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace paneltest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "curve-panel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline GetCurveFn* GetCurve() {
    static std::unique_ptr<platform::Module> module = platform::Module::Load(kCurveVZKModule);
    static GetCurveFn* fn = module ? module->Function<GetCurveFn>(kGetCurveExport) : nullptr;
    return fn;
}

inline std::unique_ptr<CCurveBase> MakeDisplay() {
    App();
    GetCurveFn* fn = GetCurve();
    if (!fn) return nullptr;
    return std::unique_ptr<CCurveBase>(fn());
}

inline const QColor kHostFill(242, 242, 242);

// One draw's arguments, with the panel at (left, top) of an image of the given size.
struct Args {
    int imageWidth = 260, imageHeight = 405;
    CurvePanelRect panel{0, 0, 260, 405};
    uint8_t learning = 0;
    uint32_t channelState = 0;
    uint8_t noTopBar = 0;
    CCurveBase::CurvePtr reference, run;
    int learnRequired = 5;
    uint8_t channel = 0;
    uint8_t status = 0;
    uint8_t sideBar = 0;
    int percentBase = 0;
};

inline QImage Draw(CCurveBase& display, const Args& a) {
    QImage image(a.imageWidth, a.imageHeight, QImage::Format_RGB32);
    image.fill(kHostFill);
    display.m_rcPanel = a.panel;
    ui::DeviceContext dc(&image);
    display.Draw(&dc, a.learning, a.channelState, a.noTopBar, a.reference, a.run, a.learnRequired, a.channel,
                 a.status, a.sideBar, a.percentBase);
    return image;
}

inline void Give(CCurveBase& display, const curvedemo::Records& r) {
    display.SetRecords(r.postAnalysis, r.display, nullptr, r.capture, r.unit);
}

inline QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

inline bool Near(QColor a, QColor b, int tolerance = 0) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of exactly `colour` inside `area`.
inline int CountColour(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (QColor(image.pixel(x, y)) == colour) ++n;
    return n;
}

// The bounding box of pixels inside `area` that differ from `background`.
inline QRect InkBox(const QImage& image, const QRect& area, QColor background) {
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (QColor(image.pixel(x, y)) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// The ink width of `text` in `font` (its advance less the side bearings is
// what shows; a few pixels of tolerance cover them).
inline int TextWidth(const QString& text, const QFont& font) { return QFontMetrics(font).horizontalAdvance(text); }

inline QFont Points(int tenths) { return ui::PointFont(tenths, "MS Shell Dlg"); }

// The main frame's active view, recording the configuration changes it is sent.
class RecordingView : public QObject {
public:
    RecordingView() {
        ui::MessageMap::Of(this).On(UM_CONFIG_CHANGED, [this](ui::Message& m) {
            sent.push_back({m.wParam, m.lParam});
            return ui::LRESULT(0);
        });
        ui::SetActiveView(this);
    }
    ~RecordingView() override { ui::SetActiveView(nullptr); }
    struct Sent {
        ui::WPARAM wParam;
        ui::LPARAM lParam;
    };
    std::vector<Sent> sent;
};

}  // namespace paneltest
