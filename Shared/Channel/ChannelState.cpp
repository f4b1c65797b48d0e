#include "Shared/Channel/ChannelState.h"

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
