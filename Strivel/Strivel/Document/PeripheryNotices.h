#pragma once

// What the mode notices and generic replies hand to the quality-system link
// and the serial relay. The document asks its periphery (CCommDoc::
// SetPeriphery) for this interface; without one these calls do nothing.

#include <cstdint>
#include <string>

class CObjConfig;

class CDocPeripheryNotices {
public:
    virtual ~CDocPeripheryNotices() = default;
    // A quality-system record, pushed only while the link runs.
    virtual void QueueHPXRecord(const std::string& record) { (void)record; }
    // The logic of a channel group went (value 1) or came (value 0).
    virtual void QueueHPXDeviceState(uint8_t group, uint8_t value) { (void)group, (void)value; }
    // The channel's values for the quality system (after a post-analysis change).
    virtual void QueueHPXChannelValue(uint8_t channel) { (void)channel; }
    // The quality system uses channel 0 or 1.
    virtual bool HPXChannelUsed(uint8_t channel) { return (void)channel, true; }
    // The quality system's process data of channel 0 or 1 is switched off (or on).
    virtual void SetHPXProcessDataOff(uint8_t channel, bool off) { (void)channel, (void)off; }
    // A record sent on the serial relay while it is open.
    virtual void SendRecordToSerial(const CObjConfig& record) { (void)record; }
};
