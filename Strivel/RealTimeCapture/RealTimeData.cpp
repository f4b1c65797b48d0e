/*
 * Ties one shared capture store to the plots and to the capture file's body. Reading fills a
 * separate store and header first; Adopt then gives that store to the plots, so a refused body
 * leaves the screen as it was. Writing takes the spans from the plots, not from the caller's
 * header.
 */
#include "Strivel/RealTimeCapture/RealTimeData.h"

void CRealTimeData::ResetStore() {
    m_spCurves = std::make_shared<CRTCurves>();
    for (CRTPlot& plot : m_Plots) {
        plot.m_spCurves = m_spCurves;
        plot.m_nTimeMarkerA = plot.m_nTimeMarkerB = -1;
        plot.SelectCapture(0);
    }
}

void CRealTimeData::FullRange(size_t index) {
    if (index >= m_Plots.size()) return;
    CRTPlot& plot = m_Plots[index];
    plot.m_bZoomed = 0;
    if (!plot.m_spCurves) return;
    if (auto first = plot.m_spCurves->Capture(plot.m_nChannel, 0)) {
        plot.m_nViewStart = 0;
        // The capacity is unsigned but the view signed, so 0xFFFFFFFF is held at INT32_MAX instead
        // of turning negative.
        plot.m_nViewEnd = int32_t(std::min<uint32_t>(first->m_nCapacity, INT32_MAX));
    }
}

void CRealTimeData::WriteBody(strivel::ByteWriter& out, stRTFileHeader header) {
    for (size_t i = 0; i < kRTPlots; ++i) header.m_Spans[i] = uint32_t(m_Plots[i].m_nPlotSpan);
    if (!m_spCurves) m_spCurves = std::make_shared<CRTCurves>();
    WriteCaptureBody(out, header, *m_spCurves);
}

RTResult CRealTimeData::ReadBody(strivel::ByteReader& in, stRTFileHeader& header) {
    auto fresh = std::make_shared<CRTCurves>();
    stRTFileHeader h;
    if (auto r = ReadCaptureBody(in, h, *fresh); !r) return r;
    Adopt(std::move(fresh), h);
    header = h;
    return {};
}

void CRealTimeData::Adopt(std::shared_ptr<CRTCurves> curves, const stRTFileHeader& h) {
    m_spCurves = std::move(curves);
    for (size_t i = 0; i < kRTPlots; ++i) {
        CRTPlot& plot = m_Plots[i];
        plot.m_spCurves = m_spCurves;
        // A file with one plot sets the first span; the other plots keep theirs.
        if (i < h.m_nPlotCount) plot.m_nPlotSpan = int32_t(std::min<uint32_t>(h.m_Spans[i], INT32_MAX));
        plot.SelectCapture(0);
    }
}
