/*
 * Opens the TCP link: drops the current connection, checks the address, tries to connect with a
 * two-second limit and hands the socket and receive mode to the base class.
 */
#include "Strivel/Strivel/Document/WSocket.h"

#include <chrono>

#include "Platform/Trace.h"

bool CWSocket::Connect(std::string address, uint8_t, uint8_t receiveMode) {
    Disconnect();
    uint32_t ipv4 = 0;
    if (!platform::ParseIPv4(address, &ipv4)) {
        platform::DebugTrace("Error at socket(): not an IPv4 address");
        return false;
    }
    platform::Socket s = platform::TcpConnect(address, m_nPort, std::chrono::milliseconds(2000));
    if (!s.Valid()) {
        platform::DebugTrace("Failed to connect.");
        return false;
    }
    Attach(std::move(s), receiveMode);
    return true;
}
