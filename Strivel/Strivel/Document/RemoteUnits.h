#pragma once

// The document's side of other units on the plant network: the discovery
// thread (UDP 65258), the unit list, the log-list requests, the second command
// link to a unit's remote endpoint (TCP 65259) that fetches a log set piece by
// piece, and mirroring the program's commands to a unit.
//
// Threads: the discovery thread only receives and parses datagrams; each
// answer is handed to the GUI thread, which changes the unit list and the name
// lists and tells the first view. The remote link's receive thread likewise
// hands every command over; files are written on the GUI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/RemoteLogStore.h"

class CCommDoc;

namespace remoteunits {

// 02 01 00: every unit answers with its identity.
std::string DiscoveryRequest();
// 02 03 01 last: the unit answers with its user-log list, then its automatic-log list.
std::string LogListRequest(uint8_t last);

struct Identity {
    std::string name, address, version;
};
// 02 'e' L(BE16), then three fields of a length byte and text, all inside L;
// nullopt when L claims more than the datagram or a field runs past L.
std::optional<Identity> ParseIdentityReply(std::string_view datagram);

struct LogList {
    bool user = false;  // 'g' the user logs, 'f' the automatic logs
    std::vector<std::string> names;
};
// 02 'g'|'f' L(BE16) count(BE16), then names cut at '|' up to L (no empty last name).
std::optional<LogList> ParseLogListReply(std::string_view datagram);

// A file name a unit sends: one plain name ending in .set, .sez or .sav; else nullopt.
std::optional<std::string> ReceivedFileName(std::string_view text);

}  // namespace remoteunits

class CRemoteUnits {
public:
    struct Options {
        uint16_t discoveryPort = kRemoteDiscoveryPort;  // where units listen
        uint16_t bindPort = kRemoteDiscoveryPort;       // taken when free, else any port
        std::string broadcastAddress = "255.255.255.255";
        std::string bindAddress = "0.0.0.0";
        uint16_t commandPort = kRemoteCommandPort;
        // Datagrams from these addresses are the program's own; empty: the
        // machine's interface addresses but loopback.
        std::function<std::vector<uint32_t>()> ownAddresses;
    };

    explicit CRemoteUnits(CCommDoc& doc);
    ~CRemoteUnits();
    CRemoteUnits(const CRemoteUnits&) = delete;
    CRemoteUnits& operator=(const CRemoteUnits&) = delete;

    void SetOptions(Options options) { m_opt = std::move(options); }

    // The record of the open remote log dialog (null outside it).
    std::shared_ptr<stRemoteLogData> Data() const { return m_spData; }
    void SetData(std::shared_ptr<stRemoteLogData> data) { m_spData = std::move(data); }

    // The discovery thread: binds, broadcasts once, then reads answers until stopped.
    bool StartDiscovery();
    // Ends the thread and waits for it.
    void StopDiscovery();
    bool DiscoveryRunning() const { return m_DiscoveryThread.Running(); }
    bool SendDiscoveryRequest();
    bool SendLogListRequest(const std::string& address, uint8_t last);
    // The log-list request (last byte 1) to the unit at `index`; false outside the list.
    bool SelectRemoteUnit(int index);
    // The unit list emptied (on the GUI thread).
    void ClearUnits();

    // 0 when connected and the file asked for, 200 when the connection failed.
    uint8_t ConnectRemoteUnit(std::unique_ptr<RemoteLogRequest> request);
    bool ConnectRemoteUnitMirrored(const std::string& address);
    void DisconnectRemoteUnit();
    const RemoteLogRequest* PendingRequest() const { return m_pPending.get(); }
    void ClearPendingRequest() { m_pPending.reset(); }

    // From the remote link's receive thread.
    void OnReceiveRemote(CmdPtr cmd);

private:
    void DiscoveryThread(std::shared_ptr<platform::Socket> socket);
    void OnDatagram(const std::string& datagram, uint32_t from);
    void OnRemoteCommand(const RemoteFields& f);
    void CloseReceivingFile();
    void EnterLogViewWithReceivedSet(const std::string& name);
    void PostToView(unsigned id, ui::WPARAM w = 0, ui::LPARAM l = 0, std::unique_ptr<ui::MessagePayload> p = {});
    void PostToMain(unsigned id, ui::WPARAM w = 0, ui::LPARAM l = 0);
    bool Connect(const std::string& address, uint8_t receiveMode);
    bool SendRemote(const CCmdRemote& cmd);

    CCommDoc& m_doc;
    Options m_opt;
    std::shared_ptr<stRemoteLogData> m_spData;
    std::unique_ptr<RemoteLogRequest> m_pPending;
    std::shared_ptr<platform::Socket> m_spDiscovery;
    std::atomic<bool> m_bStopDiscovery{false};
    std::shared_ptr<int> m_spAlive = std::make_shared<int>(0);
    platform::Thread m_DiscoveryThread;
};
