/*
 * Gives the process one serial counter and one output wake signal, and passes both stored record
 * kinds to the block codec.
 */
#include "Shared/Channel/ChannelState.h"

#include <atomic>

uint64_t NextLearnEntrySerial() {
    static std::atomic<uint64_t> next{1};
    // Relaxed order suffices: the atomic add alone keeps concurrent callers' numbers distinct,
    // starting at 1.
    return next.fetch_add(1, std::memory_order_relaxed);
}

CWakeSignal& OutputEvents() {
    static CWakeSignal signal;
    return signal;
}

void AppendChannelState(strivel::ByteWriter& out, const ChannelStateRecord& record) {
    strivel::AppendBlock(out, record);
}

bool ReadChannelState(strivel::ByteReader& in, ChannelStateRecord& record) {
    return strivel::ReadBlock(in, record);
}

void AppendGroupRecord(strivel::ByteWriter& out, const stGroupRecord& record) {
    strivel::AppendBlock(out, record);
}

bool ReadGroupRecord(strivel::ByteReader& in, stGroupRecord& record) { return strivel::ReadBlock(in, record); }
