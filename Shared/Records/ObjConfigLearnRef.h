#pragma once

// The learn settings of one channel (code 32, index = channel), packed field
// by field into a 50-byte block (version 2):
//    0 version            1 max learn variation (BE16)   3 min samples
//    4 max samples        5 0                            6 target-recalculation samples
//    7 process deviation (BE16)                          9 stop after learn
//   10 0 (versions 0, 1: learn timeout in minutes)      11 recalculation limit
//   12 clear counters    13 learn gain                  14-17 capture peak level,
//   minimum width, edge level (one value per sample), edge level (two values)
//   18 learn timeout in seconds (LE16)                  20 learn timeout off
//   21 29 zero bytes
// Older versions are upgraded on read.

#include <cstdint>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjConfigLearnRef : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 50;

    explicit CObjConfigLearnRef(int32_t index = 0);

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    int32_t GetInt(uint8_t id) const override;
    uint32_t GetUInt(uint8_t id) const override;
    // Every member except learn timeout off.
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nVersion = 0;
    int32_t m_nMaxLearnVariation = 0;  // tenths of a percent
    int32_t m_nMinLearnSamples = 0;
    int32_t m_nMaxLearnSamples = 0;
    uint8_t m_bStopAfterLearn = 0;
    uint16_t m_nLearnTimeout = 0;      // seconds
    uint8_t m_nRecalcLimit = 0;        // percent of the CDA-L limit
    uint8_t m_nRecalcSamples = 0;
    uint8_t m_bClearCounters = 0;
    int32_t m_nProcessDeviation = 0;   // tenths of a percent
    uint8_t m_nLearnGain = 0;
    uint8_t m_nCapturePeakLevel = 0;
    uint8_t m_nCaptureMinWidth = 0;    // ms
    uint8_t m_nCaptureEdgeLevel1 = 0;
    uint8_t m_nCaptureEdgeLevel2 = 0;
    uint8_t m_bLearnTimeoutOff = 0;
};
