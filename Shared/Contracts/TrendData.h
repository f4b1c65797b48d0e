#pragma once

// One trend point per decoded curve: the curve converter fills it, the
// document keeps the last 50 per channel, the trend display reads them.
// 115 bytes, little-endian:
//
//    0 u8   channel index
//    1 u8   1 for a reference curve, 0 for a run curve
//    2 u8   1 when the curve passed
//    3 f32  peak force, pounds-force
//    7 i32  curve number
//   11 u32  channel word (running curve count of the channel)
//   15 i64  time stamp, seconds since 1970
//   23 u16  x3 upper result per region, tenths of a percent
//   29 u16  x3 lower result per region, tenths of a percent
//   35 u16  CDA-L deviation, tenths of a percent
//   37 u8   x3 region status bytes
//   40 f32  x3 capability values
//   52 u8   capability status byte (8: no values)
//   53 ..   zero
//  111 u8   set by the document: a learnt point drawn as a reference marker
//  112 ..   zero

#include <array>
#include <cstdint>

struct TrendData {
    static constexpr size_t kSize = 115;
    static constexpr size_t kChannel = 0;
    static constexpr size_t kLearn = 1;
    static constexpr size_t kPass = 2;
    static constexpr size_t kPeak = 3;
    static constexpr size_t kCurveNumber = 7;
    static constexpr size_t kChannelWord = 11;
    static constexpr size_t kTimeStamp = 15;
    static constexpr size_t kUpper = 23;
    static constexpr size_t kLower = 29;
    static constexpr size_t kCdaL = 35;
    static constexpr size_t kStatus = 37;
    static constexpr size_t kCapability = 40;
    static constexpr size_t kCapabilityStatus = 52;
    static constexpr size_t kReferenceMark = 111;

    std::array<uint8_t, kSize> bytes{};

    bool operator==(const TrendData&) const = default;
};
static_assert(sizeof(TrendData) == TrendData::kSize);
