// The sounder module: the unit's internal speaker. BeepInternalSpeaker(0, 0)
// is the probe: 1 when the unit has a speaker this user may drive, else 0. Any
// other call sounds the frequency for the duration (ms) and returns 1 when it
// sounded.

#include <cstdint>

#include "Platform/Export.h"
#include "Platform/PcSpeaker.h"

STRIVEL_EXPORT uint8_t BeepInternalSpeaker(uint32_t frequency, uint32_t duration) {
    const auto device = platform::FindPcSpeaker();
    if (!device) return 0;
    if (frequency == 0 && duration == 0) return platform::PcSpeakerUsable(*device) ? 1 : 0;
    return platform::PcSpeakerTone(*device, frequency, duration) ? 1 : 0;
}
