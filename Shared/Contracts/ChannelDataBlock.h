#pragma once

// The operator program's per-channel curve lists: every received curve with
// the configuration records that were in force for it (s_RunStruct), the
// displayed and buffer lists of the live view, the window list of the log
// view, and the indexes and marks that navigation moves. Plug-ins read it
// through the document's CCommDocBase.

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Shared/Contracts/TrendData.h"
#include "Shared/Records/ObjConfig.h"
#include "Shared/Records/ObjCurveVZK.h"

using CurvePtr = std::shared_ptr<CObjCurveBase>;

// One curve and the records in force for it. Copies share the records.
struct STRIVEL_API s_RunStruct {
    CurvePtr m_spReference;
    CurvePtr m_spCurve;
    ObjConfigPtr m_spPostAnalysis;
    ObjConfigPtr m_spTimeCapture;
    ObjConfigPtr m_spDistanceCapture;
    ObjConfigPtr m_spLearn;
    ObjConfigPtr m_spGUI;
    ObjConfigPtr m_spSpare;  // the sixth record of a channel group; nothing received fills it
    ObjConfigPtr m_spDevice;
    ObjConfigPtr m_spMachineInputs;
    ObjConfigPtr m_spMachineOutputs;
    ObjConfigPtr m_spPartProfileOptions;
    ObjConfigPtr m_spPartProfileData;
    std::shared_ptr<int32_t> m_spEntryNumber;
    std::shared_ptr<TrendData> m_spTrend;

    void SetReference(CurvePtr c) { m_spReference = std::move(c); }
    void SetCurve(CurvePtr c) { m_spCurve = std::move(c); }
    void SetPostAnalysis(ObjConfigPtr r) { m_spPostAnalysis = std::move(r); }
    // An entry never holds both capture records.
    void SetTimeCapture(ObjConfigPtr r) {
        m_spTimeCapture = std::move(r);
        m_spDistanceCapture.reset();
    }
    void SetDistanceCapture(ObjConfigPtr r) {
        m_spDistanceCapture = std::move(r);
        m_spTimeCapture.reset();
    }
    void SetLearn(ObjConfigPtr r) { m_spLearn = std::move(r); }
    void SetGUI(ObjConfigPtr r) { m_spGUI = std::move(r); }
    void SetSpare(ObjConfigPtr r) { m_spSpare = std::move(r); }
    void SetDevice(ObjConfigPtr r) { m_spDevice = std::move(r); }
    void SetMachineInputs(ObjConfigPtr r) { m_spMachineInputs = std::move(r); }
    void SetMachineOutputs(ObjConfigPtr r) { m_spMachineOutputs = std::move(r); }
    void SetPartProfileOptions(ObjConfigPtr r) { m_spPartProfileOptions = std::move(r); }
    void SetPartProfileData(ObjConfigPtr r) { m_spPartProfileData = std::move(r); }
};

using RunList = std::vector<s_RunStruct>;
using RunListPtr = std::shared_ptr<RunList>;

// The records of a log set being viewed, apart from the live configuration.
struct STRIVEL_API stLogRecordSet {
    static constexpr int kChannels = 20;
    static constexpr int kGroups = 3;
    std::array<CurvePtr, kChannels> m_spReference;
    std::array<ObjConfigPtr, kChannels> m_spPostAnalysis;
    std::array<ObjConfigPtr, kChannels> m_spTimeCapture;
    std::array<ObjConfigPtr, kChannels> m_spDistanceCapture;
    std::array<ObjConfigPtr, kChannels> m_spLearn;
    std::array<ObjConfigPtr, kChannels> m_spGUI;
    ObjConfigPtr m_spSpare;
    ObjConfigPtr m_spMachineInputs;
    ObjConfigPtr m_spMachineOutputs;
    ObjConfigPtr m_spDevice;
    std::array<ObjConfigPtr, kGroups> m_spPartProfileOptions;
    std::array<ObjConfigPtr, kGroups> m_spPartProfileData;
};

class STRIVEL_API CChannelDataBlock {
public:
    static constexpr int kChannels = 20;
    static constexpr size_t kListLimit = 50;   // entries of a displayed or buffer list
    static constexpr size_t kTrendLimit = 50;  // points of a trend container

    CChannelDataBlock();
    ~CChannelDataBlock();

    // Releases the log-view records of every channel and the spare, machine
    // inputs and machine outputs records; the unit settings and part-profile
    // records of the log view stay.
    void Clear();
    // The channel's display is frozen (every channel's while all paused is
    // set; channel 255 asks only for that).
    bool IsPaused(uint8_t channel) const;
    // The first or last entry of the channel's list (the log window list in
    // the log view), moving the indexes onto it; null when there is none.
    s_RunStruct* FirstEntry(int channel);
    s_RunStruct* LastEntry(int channel);
    // Drops the oldest entry of a list beyond 50. True when the displayed list
    // lost one and keepPosition kept the shown index on the same entry.
    bool TrimLists(bool keepPosition, int channel);

    static bool IsChannel(int channel) { return channel >= 0 && channel < kChannels; }

    // Per channel.
    std::array<RunListPtr, kChannels> m_spDisplayed;
    std::array<RunListPtr, kChannels> m_spBuffer;
    std::array<int32_t, kChannels> m_nShownIndex{};
    std::array<RunListPtr, kChannels> m_spLogWindow;
    std::array<int32_t, kChannels> m_nLogRecordCount{};
    std::array<int32_t, kChannels> m_nLogCurrentRecord{};
    std::array<int32_t, kChannels> m_nLogWindowStart{};
    std::array<int32_t, kChannels> m_nLogShownRecord{};
    std::array<CurvePtr, kChannels> m_spDisplayedRun;
    std::array<CurvePtr, kChannels> m_spDisplayedReference;
    std::array<std::shared_ptr<std::deque<TrendData>>, kChannels> m_spTrendBuffer;
    std::array<std::shared_ptr<std::list<TrendData>>, kChannels> m_spDisplayedTrend;
    std::array<uint8_t, kChannels> m_bFirstRecord{};
    std::array<uint8_t, kChannels> m_bLogStartsWithReference{};
    // The kind of the first curve of the channel in the log set shown: 0 none, 1 run, 2 learn.
    std::array<uint8_t, kChannels> m_nLogFirstCurveKind{};
    std::array<uint8_t, kChannels> m_nReferencePending{};
    std::array<uint8_t, kChannels> m_bPaused{};
    std::array<std::string, kChannels> m_strComment;
    std::array<int32_t, kChannels> m_nCommentNumber{};
    std::array<uint8_t, kChannels> m_nStatus{};
    std::array<uint8_t, kChannels> m_bChannelPresent{};
    // The channel's learning mark (read by IsChannelActive), its re-arm mark,
    // the set byte of the last log-view reference curve (250: none yet), its
    // enable entry and its last mode value.
    std::array<uint8_t, kChannels> m_bActive{};
    std::array<uint8_t, kChannels> m_bRearm{};
    std::array<uint8_t, kChannels> m_nLastLearntMarker{};
    std::array<uint8_t, kChannels> m_bEnabled{};
    std::array<uint8_t, kChannels> m_bDisplayEnable{};
    std::array<uint32_t, kChannels> m_nLastMode{};
    std::array<int32_t, kChannels> m_nInsertPosition{};

    // Single values.
    uint8_t m_bAllPaused = 0;
    uint8_t m_nLogView = 0;
    int32_t m_nSelectedChannel = 0;
    uint8_t m_nChannelCount = 1;
    uint8_t m_bPairedChannels = 0;
    uint8_t m_nLogChannelCount = 0;
    uint8_t m_bFirstCurveShown = 0;
    int32_t m_nEntryCounter = 0;
    int32_t m_nCounterTarget = -1;
    uint8_t m_bLogFileListPending = 0;
    ObjConfigPtr m_spLogFileList;
    uint8_t m_bInsertMode = 0;
    uint8_t m_bLogging = 0;
    std::string m_strLogSetName;
    std::string m_strPartText;

    stLogRecordSet m_LogRecords;
};
