/*
 * Cuts single force values into strokes with a state machine that waits for a low run, then a high
 * run, then captures. Outside capture, Feed records each value in the history, from which Trigger
 * copies the head of the stroke; the rest goes straight from the batch into the stroke. Complete
 * then stops Feed until TakeStroke or Restart clears the flag.
 */
#include "Modules/ParserCore/TimeCutter.h"

#include <algorithm>

namespace strivel {

TimeCutSettings Normalised(TimeCutSettings s) {
    s.filter = std::max(s.filter, 1);
    s.preTrigger = std::max(s.preTrigger, 0);
    s.duration = std::max(s.duration, 1);
    s.maxLength = std::max(s.maxLength, 1);
    return s;
}

TimeCutter::TimeCutter(const TimeCutSettings& settings) { Apply(Normalised(settings)); }

void TimeCutter::Configure(const TimeCutSettings& settings) {
    const TimeCutSettings s = Normalised(settings);
    if (s != m_settings) Apply(s);
}

void TimeCutter::Apply(const TimeCutSettings& s) {
    m_settings = s;
    // The window never needs more than a whole stroke of pre-trigger plus the run that triggers.
    m_history.SetCapacity(size_t(std::min(s.preTrigger, s.maxLength)) + size_t(s.filter));
    Restart();
}

void TimeCutter::Restart() {
    m_state = State::Rearming;
    m_run = 0;
    m_history.Clear();
    m_stroke.clear();
    m_target = 0;
    m_complete = false;
}

size_t TimeCutter::Feed(const double* values, size_t count) {
    const double level = m_settings.level;
    const int filter = m_settings.filter;
    size_t i = 0;
    while (i < count && !m_complete) {
        if (m_state == State::Capturing) {
            // At least 1, because Trigger enters Capturing only while the stroke is short of its
            // target.
            const size_t take = std::min(count - i, m_target - m_stroke.size());
            m_stroke.insert(m_stroke.end(), values + i, values + i + take);
            i += take;
            if (m_stroke.size() == m_target) Complete();
            continue;
        }
        const double v = values[i++];
        m_history.Push(v);
        if (m_state == State::Rearming) {
            // A NaN fails this comparison and the one for Armed, so it breaks the run in either
            // state.
            m_run = v < level ? m_run + 1 : 0;
            if (m_run >= filter) {
                m_state = State::Armed;
                m_run = 0;
            }
        } else {
            m_run = v >= level ? m_run + 1 : 0;
            if (m_run >= filter) Trigger();
        }
    }
    return i;
}

void TimeCutter::Trigger() {
    const size_t filter = size_t(m_settings.filter);
    const size_t duration = size_t(m_settings.duration);
    const size_t maxLength = size_t(m_settings.maxLength);
    // Cannot wrap below zero: the run alone pushed filter samples, and the capacity always has
    // room for them.
    const size_t before = m_history.Size() - filter;  // samples in the window ahead of the run

    // The duration has the first claim on the room; the pre-trigger gets what is left.
    const size_t room = maxLength > duration ? maxLength - duration : 0;
    // With maxLength 10, duration 8, preTrigger 5 and 4 samples before the run, room is 2, so pre
    // is 2 and post is 8.
    const size_t pre = std::min({size_t(m_settings.preTrigger), before, room});
    const size_t post = std::min(duration, maxLength - pre);
    const size_t fromRun = std::min(filter, post);

    m_target = pre + post;
    m_stroke.clear();
    m_stroke.reserve(m_target);
    m_history.CopyTo(before - pre, pre + fromRun, m_stroke);
    if (fromRun < post) {
        m_state = State::Capturing;
        return;
    }
    // The run outlasted the stroke: its remaining samples come after it.
    std::vector<double> after;
    // Copied out first because Complete clears the history, then pushed back so the next stroke
    // can use them as pre-trigger. With filter 5 and duration 2, 3 samples are left over.
    m_history.CopyTo(before + fromRun, filter - fromRun, after);
    Complete();
    for (double v : after) m_history.Push(v);
}

void TimeCutter::Complete() {
    m_complete = true;
    m_state = State::Rearming;
    m_run = 0;
    m_history.Clear();
}

void TimeCutter::TakeStroke(std::vector<double>& out) {
    out.swap(m_stroke);
    m_stroke.clear();
    m_complete = false;
}

}  // namespace strivel
