#pragma once

// One draw of a channel panel: the arguments, the layout values and the steps
// of the pass, split by what they paint (Draw.cpp: backgrounds and learn
// states; Plot.cpp: scales, grid, regions and curves; Results.cpp: result
// labels and the CDA-L side bar).

#include <QString>

#include <string_view>

#include "Platform/Ui/DeviceContext.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/CurveVZK/CaptureTerms.h"
#include "Strivel/CurveVZK/CurveVZK.h"
#include "Strivel/CurveVZK/PanelRules.h"

namespace curve {

struct Layout {
    int L = 0, T = 0, W = 0, H = 0;
    int M = 0;   // top margin
    int PW = 0;  // plot width
    int AB = 0;  // bottom axis height
    int AL = 0;  // left axis width
    int PL = 0;  // plot left
    int BS = 0;  // bottom strip height
    int LS = 0;  // learn strip height
    int LH = 0;  // line height
    int N = 0;   // channel number shown
};

Layout ComputeLayout(const CCurveBase& display, uint8_t learning, uint8_t noTopBar, uint8_t sideBar, uint8_t channel);

// Fonts of tenths of a point, kept for the life of the module.
const QFont& PointFontCached(int tenths);

class PanelPass {
public:
    PanelPass(CCurveVZK& display, ui::DeviceContext& dc);

    // Arguments of the draw.
    uint8_t learning = 0;
    uint32_t channelState = 0;
    uint8_t noTopBar = 0;
    CCurveBase::CurvePtr reference;
    CCurveBase::CurvePtr run;
    int learnCurvesRequired = 0;
    uint8_t channel = 0;
    uint8_t statusBits = 0;
    uint8_t sideBar = 0;
    int percentBase = 0;

    void Run();

private:
    bool Bit(uint8_t mask) const { return (statusBits & mask) != 0; }
    QString Text(int number, std::string_view english) const;
    bool IsRegionsUnitMode() const;

    // Draw.cpp
    enum class Background { Drawn, Stop };
    Background DrawBackground();
    void DrawLearnStateScreen();
    void DrawLearnBanner();
    void DrawStatusBox(int x, int y, bool downtime);
    void DrawNoLearnSignature();
    void DrawLearnStrip();
    void DrawPausedOverlay();
    void DrawChannelNumber();
    void TextAt(int x, int y, const QString& text, const QFont& font, unsigned align, QColor colour);
    void VerticalTextAt(int x, int y, const QString& text, const QFont& font, unsigned align);

    // Plot.cpp
    void DrawPlot();
    QPoint At(double index, double force) const;
    void DrawRegionRectangles();
    void CorrectDragPosition();
    void DrawForceBand();
    void DrawAxisStrips();
    void DrawTimeAxis();
    void DrawForceGrid();
    void DrawReference();
    void DrawRegionBand();
    void DrawRunCurve();
    void DrawAxisTitles();
    void DrawStartArrow();
    void DrawThresholdLine();
    void DrawBottomStrip();

    // Results.cpp
    void DrawResultLabels();
    void DrawRegionLabels(int x0, int y);
    void DrawSideBar();
    void DrawSideBarLearnFrame();
    QString ForceText(double value, bool withUnit) const;

    CCurveVZK& m_d;
    ui::DeviceContext& m_dc;
    Layout m_l;
    bool m_referenceOnly = false;
    bool m_disabled = false;
    bool m_decimals = false;  // two decimals in force labels

    // Plot values.
    double m_fmax = kDefaultForceMax;
    int m_ph = 0;
    int m_y0 = 0;
    double m_ys = 0;
    double m_xs = 0;
    CaptureTerms m_capture;  // the time capture record as the plot reads it
    int m_yA = 0;
    int m_gy = 0;
    QString m_forceUnit;
    QString m_timeUnit;
};

}  // namespace curve
