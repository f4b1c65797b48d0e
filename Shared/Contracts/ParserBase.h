#pragma once

// The stroke parser contract: the object that cuts a channel group's stream of
// sample batches into complete strokes, and the two factories that the
// StrokeParser (by distance) and TimingParser (by time) modules export. One
// declaration shared by the logic and both modules; the operations keep their
// fixed order.

#include <cstdint>

class CChannelBase;
class CObjConfigSC;

class CParserBase {
public:
    CParserBase() = default;
    CParserBase(const CParserBase&) = delete;
    CParserBase& operator=(const CParserBase&) = delete;

    virtual ~CParserBase() = default;
    // Takes one batch: force values for a time group, (force, distance) pairs
    // for a distance group. True when a complete stroke is now held in
    // m_pPoints / m_nCount. The batch stays the caller's.
    virtual bool AddPoints(double* points, int count) = 0;
    // The stroke being assembled is dropped.
    virtual void ClearCurve() = 0;
    // The device's sample source; null with the acquisition box.
    virtual void AttachSource(void* source) = 0;
    // Starts the cutting over; channel -1 = all.
    virtual void ResetChannel(int channel) = 0;

    void SetCurvePoints(uint8_t on) { m_bCurvePoints = on; }

    // The complete stroke after AddPoints returned true. The analyzer edits the
    // points in place and may shorten the count; both stay valid until the next
    // AddPoints.
    double* m_pPoints = nullptr;
    int32_t m_nCount = 0;
    CChannelBase* m_pChannel = nullptr;  // set by the logic after creation
    uint8_t m_bCurvePoints = 0;          // curve-point streaming flag
    uint8_t m_nUnitMode = 0;             // as given to GetParser
    int32_t m_nMaxLength = 0;            // values a stroke may hold at most; set by the start-up
};

// The largest stroke, in values, for a sample rate in samples per second.
inline int32_t ParserMaxLength(uint32_t sampleRate, uint8_t unitMode) {
    const int32_t perKiloRate = (unitMode == 11 || unitMode == 12) ? 30000 : 3500;
    return int32_t(sampleRate / 1000) * perKiloRate;
}

// GetParser(unit mode, group): a new parser, never null; deleted through its
// virtual destructor.
using GetParserFn = CParserBase*(uint8_t unitMode, int group);
inline constexpr const char* kGetParser = "GetParser";

// GetDefaultConfig(channel): a new default capture record of the module's
// kind (time or distance), owned by the caller.
using GetParserDefaultConfigFn = CObjConfigSC*(int channel);
inline constexpr const char* kGetParserDefaultConfig = "GetDefaultConfig";
