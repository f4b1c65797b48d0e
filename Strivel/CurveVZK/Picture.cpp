// The plot's picture: the part of the pass before the run curve, painted once
// into an image and laid down on later paints of the same state. It must give
// the pixels the pass gives, so it is only made where that holds exactly: on
// an image surface of a 32-bit format, from a painter with no clip, transform,
// opacity or other composition of its own, and only when every pixel it holds
// outside the plot area is painted over or left alone (text blended onto the
// host's own pixels cannot be kept).

#include <QPaintEngine>

#include <cstring>

#include "Shared/Records/BlockCodec.h"
#include "Strivel/CurveVZK/PanelPass.h"

namespace curve {

namespace {

// A state is kept as a picture from its third paint in a row on.
constexpr int kPaintsBeforeAPicture = 3;

void CopyState(ui::DeviceContext& from, ui::DeviceContext& to) {
    to.SelectPen(from.CurrentPen());
    to.SelectBrush(from.CurrentBrush());
    to.SelectFont(from.CurrentFont());
    to.SetTextColor(from.GetTextColor());
    to.SetBkColor(from.GetBkColor());
    to.SetBkMode(from.GetBkMode());
    to.SetTextAlign(from.GetTextAlign());
    to.MoveTo(from.GetCurrentPosition().x(), from.GetCurrentPosition().y());
    to.Painter().setRenderHints(QPainter::RenderHints(0xFFFF), false);
    to.Painter().setRenderHints(from.Painter().renderHints(), true);
}

// A transparent image for the surface's resolution; null when that cannot be matched.
QImage Canvas(QSize size, int dpiX, int dpiY) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDotsPerMeterX(qRound(dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(dpiY / 0.0254));
    if (image.logicalDpiX() != dpiX || image.logicalDpiY() != dpiY) return QImage();
    image.fill(Qt::transparent);
    return image;
}

// Four lanes, so that a long reference hashes at memory speed.
uint64_t HashPoints(const std::vector<double>& points) {
    uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    const size_t n = points.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (size_t k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, &points[i + k], sizeof w);
            lane[k] = (lane[k] ^ w) * 0x100000001B3ull;
        }
    for (; i < n; ++i) {
        uint64_t w;
        std::memcpy(&w, &points[i], sizeof w);
        lane[0] = (lane[0] ^ w) * 0x100000001B3ull;
    }
    return lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3) ^ n;
}

void BytesOf(const CObjConfig* record, std::string& out) {
    out.clear();
    if (record) record->Serialize(out);
}

bool AnyPainted(const QImage& image, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] != 0) return true;
    }
    return false;
}

// The box of the painted pixels of a transparent image; false when one of
// them is blended (neither painted over nor left alone).
bool SolidBox(const QImage& image, QRect& box) {
    box = QRect();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0) continue;
            if (alpha != 255) return false;
            if (first < 0) first = x;
            last = x;
        }
        if (first >= 0) box |= QRect(first, y, last - first + 1, 1);
    }
    return true;
}

QImage InFormat(QImage image, int format) {
    if (image.format() == QImage::Format(format)) return image;
    return image.convertToFormat(QImage::Format(format));
}

bool Opaque(const QImage& image, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}

// Cuts the painted image into the picture's pieces: the plot area, opaque,
// and the painted pixels around it. False when a pixel is blended (neither
// painted over nor left alone) or the area is not covered.
bool CutPieces(const QImage& image, const QRect& area, int format, PlotPicture& picture) {
    QRect box;
    if (area.isEmpty() || !SolidBox(image, box) || !Opaque(image, area)) return false;
    // The frame's rows, laid down with the frame later on, are left out of the area's piece.
    QRect opaque = area;
    if (!picture.frame.image.isNull()) {
        const QRect frame(picture.frame.at, picture.frame.image.size());
        if (frame.left() == area.left() && frame.right() == area.right() && frame.bottom() == area.bottom())
            opaque.setBottom(frame.top() - 1);
    }
    if (!opaque.isEmpty()) picture.pieces.push_back({opaque.topLeft(), InFormat(image.copy(opaque), format), true});
    const QRect around[] = {
        QRect(QPoint(box.left(), box.top()), QPoint(box.right(), area.top() - 1)),
        QRect(QPoint(box.left(), area.bottom() + 1), QPoint(box.right(), box.bottom())),
        QRect(QPoint(box.left(), area.top()), QPoint(area.left() - 1, area.bottom())),
        QRect(QPoint(area.right() + 1, area.top()), QPoint(box.right(), area.bottom())),
    };
    for (const QRect& r : around) {
        const QRect cut = r & box;
        if (!cut.isEmpty() && AnyPainted(image, cut)) picture.pieces.push_back({cut.topLeft(), image.copy(cut), false});
    }
    if (!picture.frame.image.isNull()) {
        const QRect frame(picture.frame.at, picture.frame.image.size());
        picture.frame.image = InFormat(image.copy(frame), format);
    }
    return true;
}

}  // namespace

const QImage* Surface(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    return static_cast<const QImage*>(device);
}

bool PanelPass::PicturesAllowed() const {
    QPainter& p = m_dc->Painter();
    const QImage* surface = Surface(p);
    if (!surface) return false;
    if (surface->format() != QImage::Format_RGB32 && surface->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QPaintDevice* device = p.device();
    return device && device->devicePixelRatio() == 1 && surface->devicePixelRatio() == 1 && !p.hasClipping() &&
           p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
           p.backgroundMode() == Qt::TransparentMode && p.combinedTransform().type() == QTransform::TxNone;
}

// The state of this paint, all but the hash of the reference's points.
void PanelPass::FillPlotState(PlotState& s) const {
    s.learning = learning;
    s.channelState = channelState;
    s.noTopBar = noTopBar;
    s.channel = channel;
    s.statusBits = statusBits;
    s.sideBar = sideBar;
    const BackgroundChoice backdrop = ChooseBackground();
    s.backdrop = int(backdrop.kind);
    s.backdropColour = backdrop.colour;
    const auto& pa = m_d.m_spPostAnalysis;
    const bool band = IsForceWindowType(m_d.m_nUnitMode) && pa && pa->m_Block.method[0] == 4 && run;
    s.bandRun = band;
    s.bandRunPoints = band ? run->Count() : 0;
    s.bandRunStatus = band ? run->m_Block.status[0] : 0;

    s.panel = m_d.m_rcPanel;
    s.unitMode = m_d.m_nUnitMode;
    s.runView = m_d.m_bRunView;
    s.databaseView = m_d.m_bDatabaseView;
    s.markerMode = m_d.m_bMarkerMode;
    s.selectedRegion = m_d.m_nSelectedRegion;
    s.dragging = m_d.m_bDragging;
    s.dragMode = m_d.m_nDragMode;
    s.drag = m_d.m_ptDrag;
    s.press = m_d.m_ptPress;
    s.hideBars = m_d.m_nHideBars;
    std::copy(std::begin(m_d.m_anMarkers), std::end(m_d.m_anMarkers), s.markers.begin());
    s.fontLarge = m_d.m_fontLarge.font;
    s.fontVertical = m_d.m_fontVertical.font;
    s.fontNormal = m_d.m_fontNormal.font;

    BytesOf(pa.get(), s.records[0]);
    BytesOf(m_d.m_spDisplayUnits.get(), s.records[1]);
    BytesOf(m_d.m_spCapture.get(), s.records[2]);
    BytesOf(m_d.m_spUnitSettings.get(), s.records[3]);
    BytesOf(m_d.m_spScale.get(), s.records[4]);
    s.forceUnit = m_d.m_spDisplayUnits ? m_d.m_spDisplayUnits->m_strForceUnit : std::string();
    s.timeUnit = m_d.m_spDisplayUnits ? m_d.m_spDisplayUnits->m_strTimeUnit : std::string();

    const CCurveBase::CurvePtr& shown = reference ? reference : run;
    s.reference = bool(shown);
    s.referencePoints = shown ? shown->Count() : 0;
    s.referenceHash = 0;
    s.referenceBlock = shown ? strivel::EncodeBlock(shown->m_Block) : std::string();
    s.referenceStart = shown ? shown->m_nStartIndex : 0;
    s.referencePeakCentre = shown ? shown->m_nPeakCentre : 0;
    s.referenceLearn = shown ? shown->m_bLearn : 0;

    s.font = m_dc->CurrentFont();
    s.textColour = m_dc->GetTextColor();
    s.bkColour = m_dc->GetBkColor();
    s.bkMode = m_dc->GetBkMode();
    s.textAlign = m_dc->GetTextAlign();
    s.brushHollow = m_dc->CurrentBrush().hollow;
    s.brushColour = m_dc->CurrentBrush().colour;
    QPainter& p = m_dc->Painter();
    s.renderHints = int(p.renderHints());
    s.device = QSize(p.device()->width(), p.device()->height());
    s.dpiX = p.device()->logicalDpiX();
    s.dpiY = p.device()->logicalDpiY();
    s.format = int(Surface(p)->format());
}

uint64_t PanelPass::ReferenceHash() const {
    const CCurveBase::CurvePtr& shown = reference ? reference : run;
    return shown ? HashPoints(shown->m_Points) : 0;
}

bool PanelPass::Matches(const PlotPicture& kept, const PlotState& state) const {
    if (!(kept.state == state)) return false;
    const CCurveBase::CurvePtr& shown = reference ? reference : run;
    if (shown && (shown->m_Points.size() != kept.referencePoints.size() ||
                  (!kept.referencePoints.empty() && std::memcmp(shown->m_Points.data(), kept.referencePoints.data(),
                                                                kept.referencePoints.size() * sizeof(double)) != 0)))
        return false;
    return TextsHold(kept);
}

bool PanelPass::TextsHold(const PlotPicture& kept) const {
    for (const KeptText& t : kept.texts)
        if (LanguageText(m_d.m_pLanguage, t.number, t.english) != t.text) return false;
    return true;
}

// The state of the part before the reference: of the reference only its
// number of points (the time axis and the horizontal scale) and its drag
// limits; the whole of its block where the regions' rectangles, a drag of
// them or the force band are painted from it. Its force scale reaches that
// part only through these and the axis titles, which a base picture leaves
// out.
void PanelPass::FillBaseState(const PlotState& state, PlotState& base) const {
    base = state;
    base.referenceHash = 0;
    base.referenceStart = 0;
    base.referencePeakCentre = 0;
    const CCurveBase::CurvePtr& shown = reference ? reference : run;
    if (!shown || IsRegionsUnitMode() || m_d.m_bDragging || IsForceWindowType(m_d.m_nUnitMode)) return;
    const auto& b = shown->m_Block;
    base.referenceBlock = std::to_string(b.lowerLimit[0]) + ',' + std::to_string(b.upperLimit[0]);
}

bool PanelPass::DrawFromPicture() {
    if (!ReachesFullPlot() || !PicturesAllowed()) return false;
    // The buffer and the last state trade places on every paint, so that
    // their texts keep their memory.
    PlotState& state = m_d.m_plotStateBuffer;
    FillPlotState(state);
    auto& last = m_d.m_lastPlotState;
    auto& kept = m_d.m_plotPicture;
    if (kept) {
        state.referenceHash = kept->state.referenceHash;  // the points are compared themselves
        if (Matches(*kept, state)) {
            DrawFromKept(*kept, false);
            std::swap(last, state);
            return true;
        }
        kept.reset();
    }
    state.referenceHash = ReferenceHash();
    auto& paints = m_d.m_nLastPlotStatePaints;
    paints = last == state ? paints + 1 : 1;
    const bool worthAPicture = paints >= kPaintsBeforeAPicture && m_d.m_refusedPlotState != state;
    std::swap(last, state);
    if (!worthAPicture) return DrawFromBasePicture(last);
    return MakePicture(kept, last, false, m_d.m_refusedPlotState);
}

// A state not yet worth a picture of its own, as after every stroke with an
// averaged reference: the part before the reference from the base picture
// when that part is the same, the reference and all after it drawn on it.
bool PanelPass::DrawFromBasePicture(const PlotState& state) {
    PlotState& base = m_d.m_baseStateBuffer;
    FillBaseState(state, base);
    auto& kept = m_d.m_basePicture;
    if (kept) {
        if (kept->state == base && TextsHold(*kept)) {
            DrawFromKept(*kept, true);
            return true;
        }
        kept.reset();
    }
    auto& paints = m_d.m_nLastBaseStatePaints;
    paints = m_d.m_lastBaseState == base ? paints + 1 : 1;
    const bool worthAPicture = paints >= kPaintsBeforeAPicture && m_d.m_refusedBaseState != base;
    std::swap(m_d.m_lastBaseState, base);
    if (!worthAPicture) return false;
    return MakePicture(kept, m_d.m_lastBaseState, true, m_d.m_refusedBaseState);
}

// The pass from a picture kept from an earlier paint: the values the part
// before the run curve sets, the picture's pixels, and what follows them.
void PanelPass::DrawFromKept(const PlotPicture& kept, bool base) {
    m_l.LH = kept.lineHeight;
    if (!reference) reference = run;
    PlotPrelude();
    ComputeScales();
    DrawOnPicture(kept, base);
}

// The picture laid down and what the pass draws after its part: for a base
// picture the reference first, then the run curve and all after it.
void PanelPass::DrawOnPicture(const PlotPicture& picture, bool base) {
    LayDown(picture);
    if (base && reference && !IsForceWindowType(m_d.m_nUnitMode)) DrawReference();
    DrawPlotOver();
}

// A picture of `state` made, kept and drawn on; false (the state noted in
// `refused`, nothing painted) when it cannot hold the pass's pixels.
bool PanelPass::MakePicture(std::optional<PlotPicture>& kept, const PlotState& state, bool base,
                            std::optional<PlotState>& refused) {
    PlotPicture picture;
    picture.state = state;
    if (!BuildPicture(picture, !base)) {
        refused = picture.state;
        return false;
    }
    kept = std::move(picture);
    DrawOnPicture(*kept, base);
    return true;
}

// Paints the pass up to the run curve (without `withReference`, up to the
// reference) into an image of the surface's size, with the axis titles when
// they cannot meet the run curve (not in a base picture: they follow the
// reference's force scale) and the bottom strip's frame when the pass draws
// it, and cuts the picture from it. On
// false nothing is painted on the surface and what the paint changed is set
// back for the pass to be drawn directly.
bool PanelPass::BuildPicture(PlotPicture& picture, bool withReference) {
    const PlotState& s = picture.state;
    QImage image = Canvas(s.device, s.dpiX, s.dpiY);
    if (image.isNull()) return false;
    ui::DeviceContext& target = *m_dc;
    const QPoint drag = m_d.m_ptDrag;
    const CCurveBase::CurvePtr referenceGiven = reference;
    const QRect area = QRect(m_l.L, m_l.T + m_l.M, m_l.PW, m_l.H - m_l.M) & image.rect();
    {
        ui::DeviceContext dc(&image);
        CopyState(target, dc);
        m_dc = &dc;
        m_textsRead = &picture.texts;
        m_stopAtRunCurve = true;
        m_stopBeforeReference = !withReference;
        m_written = 0;
        DrawPass();
        m_stopAtRunCurve = false;
        m_stopBeforeReference = false;
        if (m_reachedRunCurve) {
            picture.pen = dc.CurrentPen();
            picture.brush = dc.CurrentBrush();
            picture.font = dc.CurrentFont();
            picture.textColour = dc.GetTextColor();
            picture.bkColour = dc.GetBkColor();
            picture.bkMode = dc.GetBkMode();
            picture.textAlign = dc.GetTextAlign();
            picture.position = dc.GetCurrentPosition();
            picture.plotBkMode = m_plotBkMode;
            picture.lineHeight = m_l.LH;
            picture.plotAlign = m_plotAlign;
            picture.written = m_written;
            picture.dragMinX = m_d.m_nDragMinX;
            picture.dragMaxX = m_d.m_nDragMaxX;
            picture.drag = m_d.m_ptDrag;
            std::copy(std::begin(m_d.m_rcRegions), std::end(m_d.m_rcRegions), picture.regions.begin());
            picture.dragStart = m_d.m_rcDragStart;
            picture.plot = m_d.m_rgnPlot;
            // Drawn after the run curve, but outside its clip: the same pixels either way.
            if (withReference && m_l.AB != 0 && !learning && TitlesMissThePlot()) {
                DrawAxisTitles();
                picture.titles = true;
            }
            // The last of the pass, over whatever is in its rectangle: laid down again then.
            const QRect frame = BottomStripFrame();
            if (sideBar == 0 && !(m_d.m_bDatabaseView && m_d.m_nUnitMode == 10) && area.contains(frame)) {
                DrawBottomStripFrame();
                picture.frame.at = frame.topLeft();
                picture.frame.image = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
                picture.frame.opaque = true;
            }
            dc.SetTextAlign(picture.textAlign);
            dc.MoveTo(picture.position.x(), picture.position.y());
            if (withReference) KeepMarks(dc, picture);
        }
        m_textsRead = nullptr;
        m_dc = &target;
    }
    const bool cut = m_reachedRunCurve && CutPieces(image, area, s.format, picture);
    m_reachedRunCurve = false;
    if (cut) {
        const CCurveBase::CurvePtr& shown = reference ? reference : run;
        if (shown && withReference) picture.referencePoints = shown->m_Points;
        return true;
    }
    m_d.m_ptDrag = drag;
    reference = referenceGiven;
    return false;
}

// The axis titles meet no pixel of the run curve's clip: drawn into a
// transparent image of that rectangle, they leave every pixel of it alone.
bool PanelPass::TitlesMissThePlot() {
    const QRect plot = m_d.m_rgnPlot;
    if (plot.isEmpty()) return true;
    QImage probe = Canvas(plot.size(), m_dc->Painter().device()->logicalDpiX(), m_dc->Painter().device()->logicalDpiY());
    if (probe.isNull()) return false;
    ui::DeviceContext* drawing = m_dc;
    std::vector<KeptText>* texts = m_textsRead;
    {
        ui::DeviceContext dc(&probe);
        CopyState(*drawing, dc);
        dc.Painter().translate(-plot.topLeft());
        m_dc = &dc;
        m_textsRead = nullptr;
        DrawAxisTitles();
        m_dc = drawing;
        m_textsRead = texts;
    }
    return !AnyPainted(probe, probe.rect());
}

// The start arrow and the threshold line, each drawn alone into a
// transparent image as the pass would draw them after the run curve; kept
// when no pixel of them is blended with what lies under it.
void PanelPass::KeepMarks(ui::DeviceContext& state, PlotPicture& picture) {
    QImage canvas = Canvas(picture.state.device, picture.state.dpiX, picture.state.dpiY);
    if (canvas.isNull()) return;
    ui::DeviceContext* drawing = m_dc;
    std::vector<KeptText>* texts = m_textsRead;
    m_textsRead = nullptr;
    const int index = ThresholdIndex();
    std::vector<PlotPicture::Piece> pieces;
    QPoint position = state.GetCurrentPosition();
    bool solid = true;
    for (int mark = 0; mark < 2 && solid; ++mark) {
        canvas.fill(Qt::transparent);
        {
            ui::DeviceContext dc(&canvas);
            CopyState(state, dc);
            dc.MoveTo(position.x(), position.y());
            m_dc = &dc;
            if (mark == 0) DrawStartArrow();
            else DrawThresholdLine(index, true, false);
            position = dc.GetCurrentPosition();
            m_dc = drawing;
        }
        QRect box;
        solid = SolidBox(canvas, box);
        if (solid && !box.isEmpty()) pieces.push_back({box.topLeft(), canvas.copy(box), false});
    }
    m_textsRead = texts;
    if (!solid) return;
    picture.marks = true;
    picture.markPieces = std::move(pieces);
    picture.marksPosition = position;
    picture.thresholdIndex = index;
}

void PanelPass::LayDownMarks(const PlotPicture& kept) {
    for (const PlotPicture::Piece& piece : kept.markPieces) m_dc->Painter().drawImage(piece.at, piece.image);
    m_dc->MoveTo(kept.marksPosition.x(), kept.marksPosition.y());
    DrawThresholdLine(kept.thresholdIndex, false, true);
}

void PanelPass::LayDown(const PlotPicture& kept) {
    if (kept.written & kWroteDragLimits) {
        m_d.m_nDragMinX = kept.dragMinX;
        m_d.m_nDragMaxX = kept.dragMaxX;
    }
    if (kept.written & kWroteDrag) m_d.m_ptDrag = kept.drag;
    for (int i = 0; i < 3; ++i)
        if (kept.written & (kWroteRegion << i)) m_d.m_rcRegions[i] = kept.regions[size_t(i)];
    if (kept.written & kWroteDragStart) m_d.m_rcDragStart = kept.dragStart;
    m_d.m_rgnPlot = kept.plot;

    QPainter& p = m_dc->Painter();
    const QPainter::CompositionMode mode = p.compositionMode();
    for (const PlotPicture::Piece& piece : kept.pieces) {
        // The area is opaque: copied, not blended.
        p.setCompositionMode(piece.opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        p.drawImage(piece.at, piece.image);
    }
    p.setCompositionMode(mode);

    m_dc->SelectPen(kept.pen);
    m_dc->SelectBrush(kept.brush);
    m_dc->SelectFont(kept.font);
    m_dc->SetTextColor(kept.textColour);
    m_dc->SetBkColor(kept.bkColour);
    m_dc->SetBkMode(kept.bkMode);
    m_dc->SetTextAlign(kept.textAlign);
    m_dc->MoveTo(kept.position.x(), kept.position.y());
    m_plotBkMode = kept.plotBkMode;
    m_plotAlign = kept.plotAlign;
    m_titlesKept = kept.titles;
    m_keptFrame = kept.frame.image.isNull() ? nullptr : &kept.frame;
    m_keptMarks = kept.marks ? &kept : nullptr;
}

}  // namespace curve
