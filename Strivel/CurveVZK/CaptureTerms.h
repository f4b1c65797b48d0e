#pragma once

// What a curve panel takes from its channel's time capture record, read
// through the record's named fields so that the panel and the capture
// settings agree on what each value means:
// - samples: the samples of one capture, pre-trigger and duration samples
//   (the time scale when no reference is drawn);
// - captureType: the record's capture type (1 by time, 2 by distance); type
//   200 leaves out the start arrow on machine types below 4;
// - threshold: the trigger level, full scale x tenths of a percent / 1000;
// - triggerRun: the samples that must lie above the trigger level to mark the
//   trigger point, the record's filter in ms at its sample rate.
// A record of another class gives its common fields and zeros for the rest.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Shared/Records/ObjConfigSC.h"

namespace curve {

inline constexpr int32_t kNoStartArrowCaptureType = 200;
// Samples per second of a record that carries no rate.
inline constexpr uint32_t kCaptureFallbackRate = 20000;

struct CaptureTerms {
    int32_t samples = 0;
    int32_t captureType = 0;
    double threshold = 0;
    int32_t triggerRun = 0;
};

inline int32_t ClampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

inline CaptureTerms CaptureTermsOf(const CObjConfig* record) {
    CaptureTerms t;
    const auto* capture = dynamic_cast<const CObjConfigSC*>(record);
    if (!capture) return t;
    t.captureType = capture->MeasureMode();
    const auto* time = dynamic_cast<const CObjConfigSCTime*>(capture);
    if (!time) return t;
    const stCaptureTimeBlock& b = time->m_Block;
    t.samples = ClampToInt32(int64_t(b.preTriggerSamples) + b.durationSamples);
    t.threshold = double(b.common.fullScale) * double(b.triggerLevel) / 1000.0;
    const uint32_t rate = b.sampleRate ? b.sampleRate : kCaptureFallbackRate;
    t.triggerRun = b.filter > 0 ? ClampToInt32(int64_t(b.filter) * rate / 1000) : 0;
    return t;
}

}  // namespace curve
