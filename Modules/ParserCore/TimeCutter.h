#pragma once

// Cutting a stream of force values into strokes by time.
//
// - The press is working while the force is at or above the trigger level. A
//   crossing of the level counts only when it holds for `filter` samples in a
//   row; a shorter excursion is noise.
// - A stroke starts at the trigger, the first sample of the run that rose to
//   the level and held. It keeps up to `preTrigger` samples from before the
//   trigger, never reaching back into the previous stroke, and `duration`
//   samples from the trigger on.
// - A stroke holds at most `maxLength` values: the pre-trigger part gives way
//   first, then the duration is shortened.
// - At the start, after every stroke and after a restart the cutter triggers
//   only once the force has stayed below the level for `filter` samples, so a
//   stroke already under way, or one that outlasts the duration, is never cut
//   again from its tail.
// - Only the values decide: a stream cuts the same however it is split into
//   batches.

#include <cstddef>
#include <vector>

#include "Modules/ParserCore/SampleHistory.h"

namespace strivel {

struct TimeCutSettings {
    double level = 0.0;  // in batch units
    int filter = 1;      // samples
    int preTrigger = 0;  // samples
    int duration = 1;    // samples
    int maxLength = 1;   // values

    bool operator==(const TimeCutSettings&) const = default;
};

// The settings with every count in its usable range.
TimeCutSettings Normalised(TimeCutSettings settings);

class TimeCutter {
public:
    using Settings = TimeCutSettings;
    static constexpr size_t kValuesPerSample = 1;

    explicit TimeCutter(const TimeCutSettings& settings = {});

    // Settings that differ from those in force start the cutting over.
    void Configure(const TimeCutSettings& settings);
    const TimeCutSettings& CurrentSettings() const { return m_settings; }

    // Takes values until one of them completes a stroke, or all of them; the
    // number taken. Takes none while a complete stroke waits to be taken.
    size_t Feed(const double* values, size_t count);
    bool HasStroke() const { return m_complete; }
    // Swaps the complete stroke into out and goes on cutting.
    void TakeStroke(std::vector<double>& out);
    // Drops the stroke under way and the samples before it.
    void Restart();
    // No stroke is under way: settings may change without cutting one short.
    bool Idle() const { return m_state != State::Capturing; }

private:
    enum class State : unsigned char { Rearming, Armed, Capturing };

    void Apply(const TimeCutSettings& settings);
    void Trigger();
    void Complete();

    TimeCutSettings m_settings;
    State m_state = State::Rearming;
    int m_run = 0;  // samples in a row on the side of the level that the state waits for
    SampleHistory m_history;  // samples since the last stroke, newest last
    std::vector<double> m_stroke;
    size_t m_target = 0;
    bool m_complete = false;
};

}  // namespace strivel
