#include "Shared/Channel/ChannelState.h"

#include <algorithm>
#include <iterator>

CWakeSignal& OutputEvents() {
    static CWakeSignal signal;
    return signal;
}

void AppendChannelState(strivel::ByteWriter& out, const ChannelStateRecord& record) {
    // The bytes other threads post and take are copied through their atomic access.
    ChannelStateRecord copy;
    copy.reserved0 = record.reserved0;
    copy.learnStartPeak = record.learnStartPeak;
    copy.startIndexMode = record.startIndexMode;
    copy.startThreshold = record.startThreshold;
    copy.learningState = SharedByte(record.learningState);
    copy.reserved14 = record.reserved14;
    copy.goodCount = record.goodCount;
    copy.badCount = record.badCount;
    copy.modeNotice = record.modeNotice;
    copy.channelEnabled = record.channelEnabled;
    copy.passEvent = SharedByte(record.passEvent);
    copy.failEvent = SharedByte(record.failEvent);
    copy.wireChopEvent = SharedByte(record.wireChopEvent);
    copy.postLearnCountdown = record.postLearnCountdown;
    copy.channelValue = record.channelValue;
    copy.sigmaFailEvent = SharedByte(record.sigmaFailEvent);
    copy.criticalFailEvent = SharedByte(record.criticalFailEvent);
    copy.rangeCode = SharedByte(record.rangeCode);
    copy.learnCurveCounter = record.learnCurveCounter;
    copy.channelState = record.channelState;
    copy.steadyFail = record.steadyFail;
    std::copy(std::begin(record.reserved48), std::end(record.reserved48), std::begin(copy.reserved48));
    strivel::AppendBlock(out, copy);
}

bool ReadChannelState(strivel::ByteReader& in, ChannelStateRecord& record) {
    return strivel::ReadBlock(in, record);
}

void AppendGroupRecord(strivel::ByteWriter& out, const stGroupRecord& record) {
    strivel::AppendBlock(out, record);
}

bool ReadGroupRecord(strivel::ByteReader& in, stGroupRecord& record) { return strivel::ReadBlock(in, record); }
