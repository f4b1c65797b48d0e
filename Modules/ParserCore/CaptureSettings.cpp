/*
 * Converts raw capture record fields into the settings the cutters run on. The time path settles
 * the sample rate first, because its millisecond fields and the default stroke length depend on
 * it. Both paths pass their result through Normalised before returning it.
 */
#include "Modules/ParserCore/CaptureSettings.h"

#include <algorithm>
#include <limits>

#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjConfigSC.h"

namespace strivel {

namespace {

int MsToSamples(int32_t ms, uint32_t rate) {
    if (ms <= 0) return 0;
    // The product is formed in 64 bits: 300000 ms at 20000 samples per second is 6000000000 before
    // the division, too much for 32 bits.
    const int64_t samples = int64_t(ms) * rate / 1000;
    return int(std::min<int64_t>(samples, std::numeric_limits<int>::max()));
}

int32_t LargestStroke(int32_t maxLength, uint32_t rate, uint8_t unitMode) {
    return maxLength > 0 ? maxLength : ParserMaxLength(rate, unitMode);
}

}  // namespace

uint32_t SampleRateOf(const CObjConfig& timeRecord) {
    // The record keeps the rate in 16 bits: rates above 32,767 read back negative.
    const uint32_t rate = uint16_t(timeRecord.GetShort(1));
    return rate ? rate : kFallbackSampleRate;
}

TimeCutSettings TimeSettingsFrom(const CObjConfig& r, int32_t maxLength, uint8_t unitMode) {
    const uint32_t rate = SampleRateOf(r);
    TimeCutSettings s;
    if (r.GetInt(2) > 0) {
        s.level = r.GetInt(2) / kForceUnitsPerValue;
    } else {
        const uint16_t fullScale = uint16_t(r.GetShort(0));
        const double scale = fullScale ? fullScale : CObjConfigSC::kDefaultFullScale;
        // With integer 1 at 50 and a full scale of 2000, the level is 0.05 * 2000 / 1000 = 0.1.
        s.level = r.GetInt(1) / 1000.0 * scale / kForceUnitsPerValue;
    }
    s.filter = MsToSamples(r.GetInt(5), rate);
    s.preTrigger = MsToSamples(r.GetInt(3), rate);
    s.duration = MsToSamples(r.GetInt(4), rate);
    s.maxLength = LargestStroke(maxLength, rate, unitMode);
    return Normalised(s);
}

DistanceCutSettings DistanceSettingsFrom(const CObjConfig& r, int32_t maxLength, uint8_t unitMode) {
    DistanceCutSettings s;
    s.start = r.GetDouble(0);
    s.stop = r.GetDouble(1);
    // A record of another type leaves the band at its default.
    if (const auto* distance = dynamic_cast<const CObjConfigSCDistance*>(&r)) s.band = distance->m_Block.resolution;
    s.maxLength = LargestStroke(maxLength, kFallbackSampleRate, unitMode);
    return Normalised(s);
}

}  // namespace strivel
