#pragma once

// The player's link to the unit in place of the acquisition box: a serial
// port through the SerialLink module (frames as they are; configuration
// frames received are answered), or the inter-process link through LinkIPC to
// the driver's endpoint "IPC_LVPB_Server" (each frame inside a command
// frame; nothing is read back). One lock keeps whole frames from the send
// worker, the serial reader and the window from interleaving.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/CommClientBase.h"
#include "Shared/Contracts/SerialLinkBase.h"
#include "Strivel/LivePlayback/PlaybackFrames.h"

inline constexpr int kConnectionNone = 0;
inline constexpr int kConnectionIpc = 100;
inline constexpr const char* kPlaybackEndpoint = "IPC_LVPB_Server";
inline constexpr const char* kLinkIpcModule = "LinkIPC";
inline constexpr uint32_t kDefaultPlaybackBaud = 115200;

class CPlaybackLink : public CSerialCommDoc {
public:
    // `configReply` builds the configuration answer when one is due.
    explicit CPlaybackLink(std::function<std::string()> configReply);
    ~CPlaybackLink() override;
    CPlaybackLink(const CPlaybackLink&) = delete;
    CPlaybackLink& operator=(const CPlaybackLink&) = delete;

    // Port n (1 to 99) at `baud`; false (not connected) when the module, its
    // export or the port is missing.
    bool ConnectSerial(int port, uint32_t baud);
    bool ConnectIpc();
    void Disconnect();
    // 0 none, 1 to 99 the serial port, 100 the inter-process link.
    int Connection() const;

    // One whole frame on the link; false when not connected or it failed.
    bool SendFrame(const std::string& boxFrame);
    bool SendConfigReply();

    // The serial reader's bytes: cut, and each configuration frame answered.
    void OnSerialReceive(std::string bytes) override;

    // The port numbers SerialLink finds, at most 10; empty without the module.
    static std::vector<int> ListSerialPorts();

private:
    void CloseLocked();

    std::function<std::string()> m_fnConfigReply;
    mutable std::mutex m_Lock;
    std::unique_ptr<platform::Module> m_SerialModule;
    std::unique_ptr<CLocalCommBase> m_pSerial;
    std::unique_ptr<platform::Module> m_LinkModule;
    std::shared_ptr<CCommClientBase> m_pLink;
    int m_nConnection = kConnectionNone;
    std::mutex m_CutterLock;
    ReceiveCutter m_Cutter;
};
