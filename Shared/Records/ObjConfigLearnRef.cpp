/*
 * Holds one channel's learn settings as plain members and converts them to and from a fixed
 * 50-byte block. Serialize and Deserialize spell out the same byte positions separately, so a
 * layout change must be made in both. Deserialize also upgrades older blocks, leaving the members
 * in current units with the current version number. The numbered accessors reach only some of the
 * settings; the others are used through the public members.
 */
#include "Shared/Records/ObjConfigLearnRef.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"

CObjConfigLearnRef::CObjConfigLearnRef(int32_t index) : CObjConfig(CMD_CONFIG_LEARN, index) {
    m_bMadeReady = 1;
    Reset();
}

void CObjConfigLearnRef::Reset() {
    m_nVersion = RECORD_VERSION_LEARN;
    // Held in tenths of a percent, so 30 is 3.0 percent; the process deviation of 20 below is
    // likewise 2.0 percent.
    m_nMaxLearnVariation = 30;
    m_nMinLearnSamples = 5;
    m_nMaxLearnSamples = 16;
    m_bStopAfterLearn = 0;
    m_nLearnTimeout = 300;
    m_nRecalcLimit = 75;
    m_nRecalcSamples = 5;
    m_bClearCounters = 0;
    m_nProcessDeviation = 20;
    m_nLearnGain = 1;
    m_nCapturePeakLevel = 50;
    m_nCaptureMinWidth = 6;
    m_nCaptureEdgeLevel1 = 20;
    m_nCaptureEdgeLevel2 = 50;
    m_bLearnTimeoutOff = 0;
}

void CObjConfigLearnRef::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    strivel::ByteWriter w(std::move(out));
    // The fields and fixed zeros after this size byte must add up to 50: 21 bytes of settings and
    // gaps, then 29 zeros. Byte order is mixed: 300 is stored as 01 2C in the variation but as 2C
    // 01 in the timeout. The casts keep only the low bits, so a sample count of 256 would be
    // stored as 0.
    w.U8(kBlockSize)
        .U8(m_nVersion)
        .U16BE(uint16_t(m_nMaxLearnVariation))
        .U8(uint8_t(m_nMinLearnSamples))
        .U8(uint8_t(m_nMaxLearnSamples))
        .U8(0)
        .U8(m_nRecalcSamples)
        .U16BE(uint16_t(m_nProcessDeviation))
        .U8(m_bStopAfterLearn)
        .U8(0)
        .U8(m_nRecalcLimit)
        .U8(m_bClearCounters)
        .U8(m_nLearnGain)
        .U8(m_nCapturePeakLevel)
        .U8(m_nCaptureMinWidth)
        .U8(m_nCaptureEdgeLevel1)
        .U8(m_nCaptureEdgeLevel2)
        .U16LE(m_nLearnTimeout)
        .U8(m_bLearnTimeoutOff)
        .Zeros(29);
    out = w.Take();
}

bool CObjConfigLearnRef::Deserialize(const uint8_t* body, uint32_t length) {
    // Zero-filled so that a short body reads as zeros past its end; bytes beyond 50 are ignored.
    std::array<uint8_t, kBlockSize> b{};
    std::memcpy(b.data(), body, std::min<size_t>(length, kBlockSize));
    m_nVersion = b[0];
    m_nMaxLearnVariation = b[1] * 256 + b[2];
    m_nMinLearnSamples = b[3];
    m_nMaxLearnSamples = b[4];
    m_nRecalcSamples = b[6];
    m_nProcessDeviation = b[7] * 256 + b[8];
    m_bStopAfterLearn = b[9];
    m_nRecalcLimit = b[11];
    m_bClearCounters = b[12];
    m_nLearnGain = b[13];
    // Version 0 takes the same capture values as Reset instead of reading bytes 14 to 17.
    if (m_nVersion == 0) {
        m_nCapturePeakLevel = 50;
        m_nCaptureMinWidth = 6;
        m_nCaptureEdgeLevel1 = 20;
        m_nCaptureEdgeLevel2 = 50;
    } else {
        m_nCapturePeakLevel = b[14];
        m_nCaptureMinWidth = b[15];
        m_nCaptureEdgeLevel1 = b[16];
        m_nCaptureEdgeLevel2 = b[17];
    }
    if (m_nVersion < 2) {
        // Older blocks hold minutes in byte 10, capped here at 300 seconds: 3 becomes 180, while
        // 10 would be 600 and becomes 300.
        m_nLearnTimeout = uint16_t(std::min(b[10] * 60, 300));
        // Raised only after both version tests; doing it earlier would make an old block be read
        // as a new one.
        m_nVersion = RECORD_VERSION_LEARN;
    } else {
        m_nLearnTimeout = uint16_t(b[18] | b[19] << 8);
    }
    m_bLearnTimeoutOff = b[20];
    return true;
}

uint8_t CObjConfigLearnRef::GetByte(uint8_t id) const {
    switch (id) {
    case 1: return m_nRecalcSamples;
    case 2: return m_bStopAfterLearn;
    case 4: return m_bClearCounters;
    case 5: return m_nLearnGain;
    case 6: return m_nCapturePeakLevel;
    case 7: return m_nCaptureMinWidth;
    case 8: return m_nCaptureEdgeLevel1;
    case 9: return m_nCaptureEdgeLevel2;
    case 10: return m_bLearnTimeoutOff;
    default: return 0;
    }
}

void CObjConfigLearnRef::SetByte(uint8_t id, uint8_t value) {
    switch (id) {
    case 1: m_nRecalcSamples = value; break;
    case 2: m_bStopAfterLearn = value; break;
    case 4: m_bClearCounters = value; break;
    case 5: m_nLearnGain = value; break;
    case 6: m_nCapturePeakLevel = value; break;
    case 7: m_nCaptureMinWidth = value; break;
    case 8: m_nCaptureEdgeLevel1 = value; break;
    case 9: m_nCaptureEdgeLevel2 = value; break;
    default: break;
    }
}

// Ids are separate for each value type: id 0 is the process deviation here but the learn timeout
// in GetUInt.
int32_t CObjConfigLearnRef::GetInt(uint8_t id) const { return id == 0 ? m_nProcessDeviation : 0; }

uint32_t CObjConfigLearnRef::GetUInt(uint8_t id) const { return id == 0 ? m_nLearnTimeout : 0; }

void CObjConfigLearnRef::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjConfigLearnRef>(source);
    if (!src) return;
    // The settings only: the record keeps its own index, type, flag and timeout switch.
    const int32_t index = m_nIndex;
    // The assignment below copies the base class members too, so whatever must stay with this
    // record is saved before it and restored after. A new per-record member needs the same
    // treatment.
    const uint8_t ready = m_bMadeReady;
    const uint8_t timeoutOff = m_bLearnTimeoutOff;
    *this = *src;
    m_nIndex = index;
    m_bMadeReady = ready;
    m_bLearnTimeoutOff = timeoutOff;
}
