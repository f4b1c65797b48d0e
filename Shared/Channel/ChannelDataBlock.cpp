/*
 * Holds each channel's run lists, trends and log records, and tracks which entry is on show.
 * FirstEntry and LastEntry pick from the log window in log view and from the displayed list
 * otherwise, and move the matching position along. TrimLists bounds the live lists and keeps the
 * shown index in step with what it removes.
 */
#include "Shared/Contracts/ChannelDataBlock.h"

CChannelDataBlock::CChannelDataBlock() {
    // The lists are made up front because the methods below use them without a null check.
    for (int c = 0; c < kChannels; ++c) {
        m_spDisplayed[c] = std::make_shared<RunList>();
        m_spBuffer[c] = std::make_shared<RunList>();
        m_spLogWindow[c] = std::make_shared<RunList>();
        m_spTrendBuffer[c] = std::make_shared<std::deque<TrendData>>();
        m_spDisplayedTrend[c] = std::make_shared<std::list<TrendData>>();
    }
    m_bFirstRecord.fill(1);
    m_nLastLearntMarker.fill(250);
}

CChannelDataBlock::~CChannelDataBlock() = default;

// Drops the log's records; the run lists and positions stay.
void CChannelDataBlock::Clear() {
    stLogRecordSet& r = m_LogRecords;
    for (int c = 0; c < kChannels; ++c) {
        r.m_spReference[c].reset();
        r.m_spPostAnalysis[c].reset();
        r.m_spTimeCapture[c].reset();
        r.m_spDistanceCapture[c].reset();
        r.m_spLearn[c].reset();
        r.m_spGUI[c].reset();
    }
    r.m_spSpare.reset();
    r.m_spMachineInputs.reset();
    r.m_spMachineOutputs.reset();
}

bool CChannelDataBlock::IsPaused(uint8_t channel) const {
    if (m_bAllPaused) return true;
    return channel < kChannels && m_bPaused[channel];
}

s_RunStruct* CChannelDataBlock::FirstEntry(int c) {
    if (!IsChannel(c)) return nullptr;
    if (m_nLogView) {
        m_nLogCurrentRecord[c] = 0;
        m_nLogWindowStart[c] = 0;
        RunList& window = *m_spLogWindow[c];
        if (window.empty()) return nullptr;
        m_nLogShownRecord[c] = 0;
        return &window.front();
    }
    RunList& shown = *m_spDisplayed[c];
    if (shown.empty()) return nullptr;
    m_nShownIndex[c] = 0;
    return &shown.front();
}

s_RunStruct* CChannelDataBlock::LastEntry(int c) {
    if (!IsChannel(c)) return nullptr;
    if (m_nLogView) {
        const int32_t last = m_nLogRecordCount[c] - 1;
        m_nLogCurrentRecord[c] = last;
        m_nLogShownRecord[c] = last;
        RunList& window = *m_spLogWindow[c];
        // The positions have already moved by now: an empty log leaves them at -1, and a count
        // beyond the window also gives null.
        if (last < 0 || size_t(m_nLogRecordCount[c]) > window.size()) return nullptr;
        return &window[size_t(last)];
    }
    RunList& shown = *m_spDisplayed[c];
    if (shown.empty()) return nullptr;
    m_nShownIndex[c] = int32_t(shown.size()) - 1;
    return &shown.back();
}

// Removes at most one entry per list and call, so it belongs after each append. With keepPosition,
// shown index 5 becomes 4 and still means the same entry; otherwise the newest entry is shown.
bool CChannelDataBlock::TrimLists(bool keepPosition, int c) {
    if (!IsChannel(c)) return false;
    RunList& buffer = *m_spBuffer[c];
    if (buffer.size() > kListLimit) buffer.erase(buffer.begin());
    RunList& shown = *m_spDisplayed[c];
    if (shown.size() > kListLimit) {
        shown.erase(shown.begin());
        if (keepPosition) {
            if (m_nShownIndex[c] > 0) --m_nShownIndex[c];  // the shown entry itself went: show the new oldest
            return true;
        }
    }
    if (!keepPosition) m_nShownIndex[c] = int32_t(shown.size()) - 1;
    return false;
}
