#pragma once

// The plant OPC bridge contract: the object that OPCBridge's factory makes
// for a unit whose integration mode is 5. The logic starts it, tells it each
// group's running and fault state and publishes every channel's last result;
// the operations keep their fixed order.

#include <cstdint>
#include <memory>
#include <string>

class CUnitBase;

class COPCBridgeBase {
public:
    virtual ~COPCBridgeBase() = default;
    // The version text ("%d.%d.%d.%d"), the number of channel groups and the unit; false: refused.
    virtual bool Start(std::string version, uint8_t groups, CUnitBase* unit) = 0;
    virtual void Stop() = 0;
    // One channel's last result.
    virtual void PublishResult(uint8_t channel, int64_t time, int32_t marker2, int32_t marker1, int32_t limit,
                               int32_t cda, uint8_t pass, double peak, const std::string& part,
                               uint32_t channelWord) = 0;
    virtual void SetGroupRunning(uint8_t group, uint8_t running) = 0;
    // A group's state as a kind and a value (the logic's group states give the pairs).
    virtual void SetGroupState(uint8_t group, uint8_t kind, uint8_t value) = 0;
};

using GetOPCBridgeFn = std::shared_ptr<COPCBridgeBase>();
inline constexpr const char* kGetOPCBridge = "GetOPCBridge";
