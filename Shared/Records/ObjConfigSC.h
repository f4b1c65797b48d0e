#pragma once

// The capture settings of a channel: by time (code 30, CObjConfigSCTime) or by
// distance (code 33, CObjConfigSCDistance), index = channel. Serialised as
// code, index + 1, block length, block; little-endian, version 1:
//
// Common part (both kinds), 16 bytes:
//    0 u8  version (1)
//    1 u8  mode byte: the x-axis mode (12: the x axis is distance)
//    2 i32 measuring mode (capture type): 1 by time, 2 by distance; a record
//          of one kind may ask for the other mode, the logic then switches
//    6 u8  inverted: 1 = the sensor signal is inverted           (byte 4)
//    7 u16 force at full scale, the sensor range                  (short 0)
//    9 u8  AC/DC bits, one per channel, set = DC coupled          (byte 7)
//   10 u8  input source: 1 force sensor, 11 voltage sensor        (byte 1)
//   11 u8  source kind: 11 = voltage input, which also allows long
//          durations; on a distance record non-zero takes the end distance
//          at the curve's end, 0 at the distance peak             (byte 5)
//   12 u8  input voltage-range bits, one per channel              (byte 8)
//   13 u8  device parameter, handed to the box (parameters 30, 31)
//   14 u8  display kind: 1 the force-curve display, 2 the distance display
//   15 u8  trigger input: 1 = the capture is triggered by a machine input;
//          the analyzer then takes a baseline on unit type 10     (byte 0)
// Time part, from offset 16 (block of 63 bytes):
//   16 i32 trigger level, tenths of a percent of full scale       (int 1)
//   20 i32 filter, ms                                             (int 5)
//   24 i32 pre-trigger, ms                                        (int 3)
//   28 i32 duration, ms                                           (int 4)
//   32 i32 alignment type = start-index mode: 0 none, 1 rising, 2 falling,
//          3 peak                                                 (byte 3)
//   36 i32 alignment level = start threshold, tenths of a percent of the peak
//   40 i32 two values kept as they stand
//   48 u8  vertical alignment (0 or 1)
//   49 i32 pre-trigger samples  } sample rate x pre-trigger and x duration,
//   53 i32 duration samples     } refreshed by ReservedHook        (int 0)
//   57 u16 sample rate, samples per second                        (short 1)
//   59 i32 trigger start level in scaled force units, written by the
//          set-up capture                                         (int 2)
// Distance part, from offset 16 (block of 60 bytes):
//   16 f64 resolution, volts        24 f64 end percent
//   32 f64 capture start, volts (double 0)   40 f64 capture stop, volts (double 1)
//   48 u8  manual scaling (1 manual)          49 i32 offset, ms
//   53 u8  rotary position (0 or 1)
//   54 u8  curve capture by hand: bit 0 set = no automatic set-up capture (byte 6)
//   55 u16 in-process decision timer, ms (0 off)
//   57 i16 distance shift, ms, written by the set-up capture      (short 1)
//   59 u8  reference option, cleared on a record copied to another slot (byte 10)
//
// The ids in brackets are the accessor ids (GetByte/SetByte, GetShort/SetShort,
// GetInt/SetInt, GetDouble/SetDouble); byte 2 reads the measuring mode's low
// byte. SetByte(100, 1) on a time record loads the time-capture preset.

#include <cstdint>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/BlockCodec.h"
#include "Shared/Records/ObjConfig.h"

struct stCaptureCommon {
    uint8_t version = 1;
    uint8_t modeByte = 0;
    int32_t measureMode = 0;
    uint8_t inverted = 0;
    uint16_t fullScale = 0;
    uint8_t acDcBits = 0;
    uint8_t sensorType = 0;
    uint8_t sourceKind = 0;
    uint8_t voltageRange = 0;
    uint8_t deviceParam = 0;
    uint8_t displayKind = 0;
    uint8_t triggerInput = 0;

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.version); io(s.modeByte); io(s.measureMode); io(s.inverted); io(s.fullScale);
        io(s.acDcBits); io(s.sensorType); io(s.sourceKind); io(s.voltageRange);
        io(s.deviceParam); io(s.displayKind); io(s.triggerInput);
    }
};
static_assert(strivel::BlockSize<stCaptureCommon>() == 16);

struct stCaptureTimeBlock {
    stCaptureCommon common;
    int32_t triggerLevel = 0;
    int32_t filter = 0;
    int32_t preTrigger = 0;
    int32_t duration = 0;
    int32_t alignmentType = 0;
    int32_t alignmentLevel = 0;
    int32_t spare[2] = {};
    uint8_t verticalAlignment = 0;
    int32_t preTriggerSamples = 0;
    int32_t durationSamples = 0;
    uint16_t sampleRate = 0;
    int32_t triggerForce = 0;

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        stCaptureCommon::Fields(io, s.common);
        io(s.triggerLevel); io(s.filter); io(s.preTrigger); io(s.duration);
        io(s.alignmentType); io(s.alignmentLevel); io(s.spare); io(s.verticalAlignment);
        io(s.preTriggerSamples); io(s.durationSamples); io(s.sampleRate); io(s.triggerForce);
    }
};
static_assert(strivel::BlockSize<stCaptureTimeBlock>() == 63);

struct stCaptureDistanceBlock {
    stCaptureCommon common;
    double resolution = 0;
    double endPercent = 0;
    double captureStart = 0;
    double captureStop = 0;
    uint8_t manualScaling = 0;
    int32_t offset = 0;
    uint8_t rotary = 0;
    uint8_t curveCaptureByHand = 0;
    uint16_t decisionTimer = 0;
    int16_t shift = 0;
    uint8_t referenceOption = 0;

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        stCaptureCommon::Fields(io, s.common);
        io(s.resolution); io(s.endPercent); io(s.captureStart); io(s.captureStop);
        io(s.manualScaling); io(s.offset); io(s.rotary); io(s.curveCaptureByHand);
        io(s.decisionTimer); io(s.shift); io(s.referenceOption);
    }
};
static_assert(strivel::BlockSize<stCaptureDistanceBlock>() == 60);

// The common part's accessors; each kind adds its own ids.
class STRIVEL_API CObjConfigSC : public CObjConfig {
public:
    static constexpr uint8_t kDisplayForce = 1;
    static constexpr uint8_t kDisplayDistance = 2;
    static constexpr uint8_t kVoltageInput = 11;
    static constexpr uint8_t kSensorInput = 1;
    static constexpr uint16_t kDefaultFullScale = 5000;

    virtual stCaptureCommon& Common() = 0;
    virtual const stCaptureCommon& Common() const = 0;

    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    int16_t GetShort(uint8_t id) const override;
    void SetShort(uint8_t id, int16_t value) override;

    // The fields the logic reads directly.
    int32_t& MeasureMode() { return Common().measureMode; }
    int32_t MeasureMode() const { return Common().measureMode; }
    bool IsTime() const { return TypeCode() == CMD_CONFIG_TIME; }

protected:
    using CObjConfig::CObjConfig;
    void ResetCommon(int32_t measureMode, uint8_t displayKind);
};

class STRIVEL_API CObjConfigSCTime : public CObjConfigSC {
public:
    static constexpr uint8_t kBlockSize = 63;

    explicit CObjConfigSCTime(int32_t index = 0);

    stCaptureCommon& Common() override { return m_Block.common; }
    const stCaptureCommon& Common() const override { return m_Block.common; }

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    int16_t GetShort(uint8_t id) const override;
    void SetShort(uint8_t id, int16_t value) override;
    int32_t GetInt(uint8_t id) const override;
    void SetInt(uint8_t id, int32_t value) override;
    void CopyFrom(const CObjConfig* source) override;
    // Refreshes the sample counts after the screens wrote the fields directly.
    void ReservedHook() override;

    // The time values of a new record: 10.0 % trigger, 1 ms filter, 10 ms
    // pre-trigger, 500 ms duration, rising alignment at 10.0 %.
    void ApplyTimePreset();

    stCaptureTimeBlock m_Block;
};

class STRIVEL_API CObjConfigSCDistance : public CObjConfigSC {
public:
    static constexpr uint8_t kBlockSize = 60;

    explicit CObjConfigSCDistance(int32_t index = 0);

    stCaptureCommon& Common() override { return m_Block.common; }
    const stCaptureCommon& Common() const override { return m_Block.common; }

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    int16_t GetShort(uint8_t id) const override;
    void SetShort(uint8_t id, int16_t value) override;
    double GetDouble(uint8_t id) const override;
    void SetDouble(uint8_t id, double value) override;
    void CopyFrom(const CObjConfig* source) override;

    stCaptureDistanceBlock m_Block;
};
