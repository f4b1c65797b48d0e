#pragma once

// What the driver reads and writes of the logic's channel block, as one
// narrow interface: the block's records, sample rings, point-stream request
// and outgoing queues. With no block every operation does nothing, so the
// driver runs on its own (tests, a box without a logic). The machine outputs
// and inputs work on the block's fields in place (Outputs.cpp, Inputs.cpp).

#include <cstdint>
#include <memory>
#include <mutex>

#include "Shared/Cmd/CmdBase.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"

// The point-stream request of the logic's real-time screen, served by the
// driver. The command loop sets it up while the device thread serves it: both
// hold its lock while they read or change its fields.
struct stPointStreamRequest {
    std::mutex lock;
    uint8_t resetRequest = 0;
    uint32_t perBurst = 0;      // points per burst
    uint32_t toSend = 0;        // points still to send in this burst
    uint32_t sent = 0;          // points sent
    uint8_t repeat = 0;         // start the next burst at once
    double threshold = 0.0;     // 0 or less: no trigger
    uint16_t runLength = 0;     // values above the threshold in a row that trigger
    uint8_t triggerValue = 0;   // 0: every 2nd value from 0; 1: every 2nd from 1; 2: every 3rd from 2
};

class CChannelBase;
class CDeviceBase;

class IChannelSide {
public:
    virtual ~IChannelSide() = default;

    // Unit mode: item 0 of the unit-wide device record; 0 without one.
    virtual uint8_t UnitMode() { return 0; }

    // The box answered: its firmware, sample rate and distance range go into
    // the block (sample rate, fixed scale) and into the device and capture
    // records, which are posted to the clients.
    virtual void OnBoxReply(uint8_t /*firmware*/, uint16_t /*sampleRate*/, uint8_t /*distanceRange*/,
                            uint8_t /*unitMode*/) {}

    // The driver's settings that come from the capture and device records on
    // the box's first answer: inversion, clamp times and gains.
    virtual void LoadCaptureSettings(stDaqConfigBlock& /*block*/, uint8_t /*unitMode*/) {}

    // The device's start found it can (served) or cannot sample the unit
    // mode; one it cannot is kept as the block's device fault and told to
    // the clients, and a later start that can clears that fault.
    virtual void OnUnitModeServed(uint8_t /*unitMode*/, bool /*served*/) {}

    // Adds 1 to error counter `counter` (1-8, 0 = none) of the device record
    // and posts the record; nothing without a device record.
    virtual void CountDeviceError(int /*counter*/) {}

    // Sample ring of group g (0 or 1).
    virtual bool RingWritable(int /*g*/) { return false; }   // exists and has free space
    virtual bool RingRecording(int /*g*/) { return true; }   // no firing input, or its pulse came
    virtual bool RingDistance(int /*g*/) { return false; }   // the ring's distance flag
    virtual void RingPut(int /*g*/, int16_t /*value*/) {}

    // The batch reaches the logic through ring 1 alone while it records distance.
    virtual bool HasDistanceCapture() { return false; }
    // Both distance-measuring flags: the dump writes four values per line.
    virtual bool BothGroupsDistance() { return false; }

    // The real-time screen's request, valid until the pass ends; null when none.
    virtual stPointStreamRequest* PointStream() { return nullptr; }
    virtual uint8_t MeasureMode() { return 0; }
    // Display scale of channel 0 (its GUI record's double 0); false without that record.
    virtual bool DisplayScale(double& /*scale*/) { return false; }

    // Multi-reference selection by the BCD inputs; true when group 0's
    // reference changed while it has no firing input (clamp and latches follow).
    virtual bool SelectReference(uint16_t /*inputBits*/) { return false; }

    // Outgoing queue A only, and the clients (A, and B while a remote listens).
    virtual void PushOutA(CmdPtr /*cmd*/) {}
    virtual void PostToClients(CmdPtr /*cmd*/) {}
};

// The side over the channel block that `device.m_pChannel` points at, read at
// every call (the logic sets the pointer after making the device).
std::unique_ptr<IChannelSide> MakeBlockSide(CDeviceBase& device);

// Multi-reference selection by the BCD inputs of the block's machine-inputs
// record; `active` has bit k set for each active input k. True when group 0's
// reference changed while it has no firing input (clamp and latches follow).
bool SelectBcdReference(CChannelBase& block, uint8_t active);
