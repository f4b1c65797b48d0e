#pragma once

// What a real-time screen keeps besides its dialog: the shared capture store,
// how many plots it shows, the graph settings and the three plots. The body
// of the capture file is written and read here: the screen's header fields
// with the plots' spans, then the store's curve block.

#include <array>
#include <memory>

#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "Strivel/RealTimeCapture/RTPlot.h"

class CRealTimeData {
public:
    CRealTimeData() = default;
    CRealTimeData(const CRealTimeData&) = delete;
    CRealTimeData& operator=(const CRealTimeData&) = delete;

    // A new empty store (format 14) in place of the old one, in every plot;
    // markers A and B unset, the selected capture 0, selected markers those of
    // the channel's first capture (none: the store is empty).
    void ResetStore();
    // The plot returns to its full range: not zoomed and, when its channel
    // holds a capture, the view from 0 to the first capture's capacity.
    void FullRange(size_t plot);

    // The body with `header`'s fields and the spans of the three plots.
    void WriteBody(strivel::ByteWriter& out, stRTFileHeader header);
    // Reads a body into a fresh store; on success the store goes to every
    // plot, the spans read to the plots and the header to `header`. A
    // refused body changes nothing.
    RTResult ReadBody(strivel::ByteReader& in, stRTFileHeader& header);
    // Puts a store read elsewhere in place, with the spans of its header.
    void Adopt(std::shared_ptr<CRTCurves> curves, const stRTFileHeader& header);

    std::shared_ptr<CRTCurves> m_spCurves;
    uint8_t m_nPlotCount = 1;
    stRTGraphSettings m_GraphSettings;
    // Declared after the store, so the plots go (writing their options) first.
    std::array<CRTPlot, kRTPlots> m_Plots;
};
