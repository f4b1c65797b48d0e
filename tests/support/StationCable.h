#pragma once

// A station on a network of its own, joined to the test's network by a cable
// (a virtual Ethernet pair): the unit's end is kUnitAddress, the station's
// 10.77.0.2. Unplugging takes the station's end down, as a station that loses
// power: from then on nothing the unit sends is answered and nothing of the
// station arrives, not even the close of its connections.
//
// The cable is laid only in a test network of the test's own (ctest gives
// each test program one): never on a machine's real network.

#include <cstdint>
#include <string>

#include "tests/support/CommandClient.h"

namespace testsupport {

class StationCable {
public:
    static constexpr const char* kUnitAddress = "10.77.0.1";

    StationCable() = default;
    ~StationCable();
    StationCable(const StationCable&) = delete;
    StationCable& operator=(const StationCable&) = delete;

    // Lays the cable; false with the reason when it cannot be laid here.
    bool Lay(std::string* why);
    // A client connected from the station's network to the unit's end.
    CommandClient Connect(uint16_t port);
    // The station loses power.
    bool Unplug();

private:
    int m_nStationNetwork = -1;  // the station's network namespace
};

}  // namespace testsupport
