/*
 * Keeps a sequence's flags and steps, moves them to and from their stored form, and plays them.
 * Reading builds everything in locals and takes it over at the end, so a refused block leaves the
 * object as it was. Playing walks a list of shared step pointers fetched for each pass and looks
 * at the running flag around each send and before each wait period.
 */
#include "Strivel/LivePlayback/Sequence.h"

#include <thread>

size_t CObjSequence::AddStep(uint8_t curve, uint16_t repeat, uint16_t delay, uint8_t inputStatus) {
    auto item = std::make_shared<stSeqItem>();
    item->m_nCurve = curve;
    item->m_nRepeat = repeat;
    item->m_nDelay = delay;
    item->m_nInputStatus = inputStatus;
    m_Steps.push_back(std::move(item));
    return m_Steps.size() - 1;
}

void CObjSequence::RemoveStep(size_t index) {
    if (index < m_Steps.size()) m_Steps.erase(m_Steps.begin() + std::ptrdiff_t(index));
}

void CObjSequence::Serialize(strivel::ByteWriter& out) const {
    out.U8(1);
    for (uint8_t f : m_Flags) out.U8(f ? 1 : 0);
    out.U32LE(uint32_t(m_Steps.size()));
    for (const auto& s : m_Steps) out.U8(s->m_nCurve).U16LE(s->m_nRepeat).U16LE(s->m_nDelay).U8(s->m_nInputStatus);
}

RTResult CObjSequence::Deserialize(strivel::ByteReader& in) {
    if (!in.U8()) return RTResult::Fail("the file ends before its sequence");
    std::array<uint8_t, kRanges> flags{};
    for (auto& f : flags) {
        auto b = in.U8();
        if (!b) return RTResult::Fail("the file ends inside its sequence");
        f = *b != 0 ? 1 : 0;
    }
    auto count = in.I32LE();
    if (!count) return RTResult::Fail("the file ends before its step count");
    std::vector<std::shared_ptr<stSeqItem>> steps;
    if (*count > 0) {
        // This one check covers the six bytes of each step, which is why the reads below are
        // dereferenced untested. The product is 64 bits wide, so a huge count cannot wrap. Three
        // steps need 18 bytes left.
        if (uint64_t(*count) * kStepBytes > in.Remaining()) return RTResult::Fail("the sequence holds more steps than the file");
        for (int32_t i = 0; i < *count; ++i) {
            auto item = std::make_shared<stSeqItem>();
            item->m_nCurve = *in.U8();
            item->m_nRepeat = *in.U16LE();
            item->m_nDelay = *in.U16LE();
            item->m_nInputStatus = *in.U8();
            // A range number names one of five marker pairs.
            if (item->m_nCurve >= kRanges) return RTResult::Fail("a step names a range that does not exist");
            steps.push_back(std::move(item));
        }
    }
    m_Flags = flags;
    m_Steps.insert(m_Steps.end(), steps.begin(), steps.end());
    return {};
}

void PlaySequence(const std::function<std::vector<std::shared_ptr<stSeqItem>>()>& steps,
                  const std::atomic<bool>& autoRepeat, const std::atomic<bool>& running,
                  const std::function<void(const stSeqItem&)>& send) {
    do {
        for (const auto& step : steps()) {
            // The counter is wider than m_nRepeat: a 16-bit one would wrap at a repeat of 65535
            // and the loop would not end.
            for (uint32_t r = 0; r <= step->m_nRepeat; ++r) {
                if (!running) return;
                send(*step);
                // Integer division drops the rest: 25 ms gives two periods, 9 ms none.
                for (int p = 0; p < step->m_nDelay / 10; ++p) {
                    if (!running) return;
                    std::this_thread::sleep_for(kSequencePeriod);
                }
                if (!running) return;
            }
        }
    } while (autoRepeat && running);
}
