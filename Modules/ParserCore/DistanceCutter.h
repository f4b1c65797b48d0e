#pragma once

// Cutting a stream of (force, distance) pairs into strokes by the press's
// travel. The travel runs from the start position towards the stop position,
// whichever way round they lie.
//
// - A stroke can begin only once the distance has been at or behind the start.
// - It begins with the first pair past the start.
// - It is complete with the first pair at or past the stop,
// - or, when the distance comes back to the start before reaching the stop
//   (the press turned back), with the pairs it holds, that last pair left out.
//   A stroke that never got further than `band` past the start was noise at
//   the start position and is dropped.
// - A stroke holds at most `maxLength` values (two per pair); it is complete
//   when another pair would not fit.
// - Start and stop at the same position cut nothing.
// - Only the values decide: a stream cuts the same however it is split into
//   batches, even between the two values of a pair.

#include <cstddef>
#include <vector>

namespace strivel {

struct DistanceCutSettings {
    double start = 0.0;  // distance, in batch units
    double stop = 0.0;
    double band = 0.0;   // travel past the start below which a turned-back stroke is noise
    int maxLength = 2;   // values

    bool operator==(const DistanceCutSettings&) const = default;
};

DistanceCutSettings Normalised(DistanceCutSettings settings);

class DistanceCutter {
public:
    using Settings = DistanceCutSettings;
    static constexpr size_t kValuesPerSample = 2;  // force, distance

    explicit DistanceCutter(const DistanceCutSettings& settings = {});

    // Settings that differ from those in force start the cutting over.
    void Configure(const DistanceCutSettings& settings);
    const DistanceCutSettings& CurrentSettings() const { return m_settings; }

    // Takes values until one of them completes a stroke, or all of them; the
    // number taken. Takes none while a complete stroke waits to be taken.
    size_t Feed(const double* values, size_t count);
    bool HasStroke() const { return m_complete; }
    // Swaps the complete stroke into out and goes on cutting.
    void TakeStroke(std::vector<double>& out);
    // Drops the stroke under way; a half pair stays, so the pairing holds.
    void Restart();
    bool Idle() const { return m_state != State::Stroking; }

private:
    enum class State : unsigned char { Waiting, Armed, Stroking };

    void Apply(const DistanceCutSettings& settings);
    void Pair(double force, double distance);
    void Complete(State next);

    DistanceCutSettings m_settings;
    double m_direction = 1.0;  // +1 when the stop lies above the start
    double m_travel = 0.0;     // from start to stop
    size_t m_maxValues = 2;
    State m_state = State::Waiting;
    double m_reach = 0.0;      // furthest travel past the start in this stroke
    bool m_haveForce = false;  // the force of a pair whose distance is still to come
    double m_force = 0.0;
    std::vector<double> m_stroke;
    bool m_complete = false;
};

}  // namespace strivel
