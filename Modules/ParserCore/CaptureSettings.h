#pragma once

// The cutters' settings from a channel's capture record.
//
// Time record: the trigger level is integer 2 (force units, as the set-up
// capture measures it) when it is above 0, else integer 1 (tenths of a
// percent) of the full scale (short 0); the filter is integer 5, the
// pre-trigger integer 3 and the duration integer 4, all in ms, turned into
// samples at the sample rate of short 1 (samples per second).
//
// Distance record: start and stop are doubles 0 and 1 (volts, as the batch
// carries them); the resolution of the curve is the noise band at the start.
//
// A batch value of 1.0 is 1000 of the records' force units. maxLength 0 or
// less takes the largest stroke at the time record's sample rate (a distance
// record carries none: the fallback rate).

#include <cstdint>

#include "Modules/ParserCore/DistanceCutter.h"
#include "Modules/ParserCore/TimeCutter.h"

class CObjConfig;

namespace strivel {

inline constexpr double kForceUnitsPerValue = 1000.0;
// Samples per second when a record carries none.
inline constexpr uint32_t kFallbackSampleRate = 20000;

// Short 1 of a time record as samples per second.
uint32_t SampleRateOf(const CObjConfig& timeRecord);

TimeCutSettings TimeSettingsFrom(const CObjConfig& timeRecord, int32_t maxLength, uint8_t unitMode);
DistanceCutSettings DistanceSettingsFrom(const CObjConfig& distanceRecord, int32_t maxLength, uint8_t unitMode);

}  // namespace strivel
