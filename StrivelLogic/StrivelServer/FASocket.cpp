#include "StrivelLogic/StrivelServer/FASocket.h"

#include "Platform/Trace.h"

void CWSocket::GetErrorText(const std::string&) { platform::DebugTrace(platform::ErrorText(platform::LastError())); }

platform::Socket CWSocket::Listen() {
    platform::Socket listener = platform::TcpListen(m_nPort, 5, m_strBindAddress);
    if (!listener.Valid()) {
        platform::DebugTrace("TCP endpoint cannot listen on port " + std::to_string(m_nPort) + ": " +
                             platform::ErrorText(platform::LastError()));
        return listener;
    }
    m_nBoundPort = platform::LocalPort(listener);
    return listener;
}

void CWSocket::OnListenEnded() {
    platform::DebugTrace("Stop Socket");
    m_nBoundPort = 0;
    platform::DebugTrace("Done Stop Socket");
}
