/*
 * Joins incoming values into force and distance pairs and runs each pair through a state machine
 * that gathers one stroke at a time. Feed does the joining, Pair moves the state and stores, and
 * Complete raises the flag that stops Feed until TakeStroke or Restart lowers it. Apply derives
 * direction, travel and capacity from the settings.
 */
#include "Modules/ParserCore/DistanceCutter.h"

#include <algorithm>
#include <cmath>

namespace strivel {

DistanceCutSettings Normalised(DistanceCutSettings s) {
    // Written as a negation so that a NaN band also becomes 0.
    if (!(s.band >= 0.0)) s.band = 0.0;
    s.maxLength = std::max(s.maxLength, int(DistanceCutter::kValuesPerSample));
    return s;
}

DistanceCutter::DistanceCutter(const DistanceCutSettings& settings) { Apply(Normalised(settings)); }

void DistanceCutter::Configure(const DistanceCutSettings& settings) {
    const DistanceCutSettings s = Normalised(settings);
    if (s != m_settings) Apply(s);
}

void DistanceCutter::Apply(const DistanceCutSettings& s) {
    m_settings = s;
    m_direction = s.stop >= s.start ? 1.0 : -1.0;
    m_travel = std::fabs(s.stop - s.start);
    // Rounds down to whole pairs: a maxLength of 7 gives 6.
    m_maxValues = size_t(s.maxLength) / kValuesPerSample * kValuesPerSample;
    Restart();
}

void DistanceCutter::Restart() {
    m_state = State::Waiting;
    m_reach = 0.0;
    m_stroke.clear();
    m_complete = false;
}

size_t DistanceCutter::Feed(const double* values, size_t count) {
    size_t i = 0;
    while (i < count && !m_complete) {
        const double v = values[i++];
        if (!m_haveForce) {
            m_force = v;
            m_haveForce = true;
            continue;
        }
        m_haveForce = false;
        Pair(m_force, v);
    }
    return i;
}

void DistanceCutter::Pair(double force, double distance) {
    if (!(m_travel > 0.0)) return;
    // With start 100 and stop 40, distance 90 gives 10.
    const double u = (distance - m_settings.start) * m_direction;  // travel past the start
    switch (m_state) {
    case State::Waiting:
        if (u <= 0.0) m_state = State::Armed;
        return;
    case State::Armed:
        if (!(u > 0.0)) return;
        m_state = State::Stroking;
        m_reach = u;
        m_stroke.clear();
        break;
    case State::Stroking:
        if (u <= 0.0) {
            if (m_reach > m_settings.band) {
                // This pair is already back at the start, so the next stroke can begin without
                // waiting.
                Complete(State::Armed);
            } else {
                m_stroke.clear();
                m_state = State::Armed;
            }
            return;
        }
        m_reach = std::max(m_reach, u);
        break;
    }
    m_stroke.push_back(force);
    m_stroke.push_back(distance);
    // The press is still past the start here, so Waiting holds off a new stroke until it returns.
    if (u >= m_travel || m_stroke.size() + kValuesPerSample > m_maxValues) Complete(State::Waiting);
}

void DistanceCutter::Complete(State next) {
    m_complete = true;
    m_state = next;
}

void DistanceCutter::TakeStroke(std::vector<double>& out) {
    out.swap(m_stroke);
    m_stroke.clear();
    m_complete = false;
}

}  // namespace strivel
