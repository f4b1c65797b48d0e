#pragma once

// One draw of a channel panel: the arguments, the layout values and the steps
// of the pass, split by what they paint (Draw.cpp: backgrounds and learn
// states; Plot.cpp: scales, grid, regions and curves; Results.cpp: result
// labels and the CDA-L side bar).

#include <QString>

#include <optional>
#include <string_view>

#include "Platform/Ui/DeviceContext.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/CurveVZK/CaptureTerms.h"
#include "Strivel/CurveVZK/CurveVZK.h"
#include "Strivel/CurveVZK/PanelRules.h"
#include "Strivel/CurveVZK/PlotPicture.h"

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

// The image a painter draws on (for a widget, its backing store), or null.
const QImage* Surface(QPainter& painter);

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
    void DrawPass();
    bool ShowsLearnState() const;
    bool ReachesFullPlot() const;
    enum class Backdrop { Greyed, NotUsed, Loading, Filled };
    struct BackgroundChoice {
        Backdrop kind = Backdrop::Filled;
        QColor colour;
    };
    BackgroundChoice ChooseBackground() const;
    enum class Background { Drawn, Stop };
    Background DrawBackground();
    void DrawLearnStateScreen();
    void DrawLearnBanner();
    void DrawStatusBox(int x, int y, bool downtime);
    void DrawStatusBoxItself(int x, int y, bool downtime, const QString& text);
    bool KeepStatusBox(StatusBoxPicture& box);
    void DrawNoLearnSignature();
    void DrawLearnStrip();
    void DrawPausedOverlay();
    void DrawChannelNumber();
    void TextAt(int x, int y, const QString& text, const QFont& font, unsigned align, QColor colour);
    void VerticalTextAt(int x, int y, const QString& text, const QFont& font, unsigned align);

    // Plot.cpp
    void DrawPlot();
    bool PlotPrelude();
    void ComputeScales();
    void DrawPlotUnder();
    void DrawPlotOver();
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
    int ThresholdIndex() const;
    void DrawThresholdLine(int index, bool line, bool text);
    void DrawBottomStrip();
    void DrawBars(const std::vector<QLine>& bars);
    void DrawBottomStripFrame();
    QRect BottomStripFrame() const;

    // Results.cpp
    void DrawResultLabels();
    void DrawRegionLabels(int x0, int y);
    void DrawSideBar();
    void DrawSideBarLearnFrame();
    QString ForceText(double value, bool withUnit) const;

    // Picture.cpp
    bool DrawFromPicture();
    bool DrawFromBasePicture(const PlotState& state);
    bool PicturesAllowed() const;
    void FillPlotState(PlotState& state) const;
    void FillBaseState(const PlotState& state, PlotState& base) const;
    uint64_t ReferenceHash() const;
    bool Matches(const PlotPicture& kept, const PlotState& state) const;
    bool TextsHold(const PlotPicture& kept) const;
    void DrawFromKept(const PlotPicture& kept, bool base);
    void DrawOnPicture(const PlotPicture& picture, bool base);
    bool MakePicture(std::optional<PlotPicture>& kept, const PlotState& state, bool base,
                     std::optional<PlotState>& refused);
    bool BuildPicture(PlotPicture& picture, bool withReference);
    bool TitlesMissThePlot();
    void LayDown(const PlotPicture& picture);
    void KeepMarks(ui::DeviceContext& state, PlotPicture& picture);
    void LayDownMarks(const PlotPicture& picture);

    CCurveVZK& m_d;
    ui::DeviceContext* m_dc;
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
    int m_plotBkMode = 0;        // the context's background mode and text
    unsigned m_plotAlign = 0;    // alignment before the plot, set back after it

    // Drawing into a picture: the pass stops before the run curve (for a
    // base picture before the reference), and the texts it looks up are
    // noted with the picture.
    bool m_stopAtRunCurve = false;
    bool m_stopBeforeReference = false;
    unsigned m_written = 0;  // kWrote* of the fields the pass wrote
    bool m_reachedRunCurve = false;
    std::vector<KeptText>* m_textsRead = nullptr;
    // Parts of the plot that a laid-down picture already holds.
    bool m_titlesKept = false;
    const PlotPicture::Piece* m_keptFrame = nullptr;
    const PlotPicture* m_keptMarks = nullptr;
};

}  // namespace curve
