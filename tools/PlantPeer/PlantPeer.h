#pragma once

// The plant's side of the quality-system link, for tests and demos: a TCP
// listener that takes one helper at a time, collects every record it sends and
// sends records to it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Comm/PlantLink.h"

class PlantPeer {
public:
    PlantPeer() = default;
    ~PlantPeer() { Stop(); }
    PlantPeer(const PlantPeer&) = delete;
    PlantPeer& operator=(const PlantPeer&) = delete;

    // Listens on bindAddress:port (0: an ephemeral port, see Port()).
    bool Start(uint16_t port = 0, const std::string& bindAddress = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return m_nPort; }

    bool WaitConnected(std::chrono::milliseconds limit);
    // Sends one record in a frame; false when no helper is connected.
    bool Send(const std::string& record);
    // Sends bytes as they are (frames that lie, garbage).
    bool SendRaw(const std::string& bytes);
    // Drops the connected helper, which then reconnects; returns once it is dropped.
    void DropClient();

    // Every record received so far, in arrival order.
    std::vector<std::string> Received();
    // The first record received at or after index `from` that `match` accepts,
    // waiting up to `limit`; its index in `index` (may be null).
    std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& match,
                                       std::chrono::milliseconds limit, size_t from = 0, size_t* index = nullptr);
    // The first record at or after `from` whose code is `code`.
    std::optional<std::string> WaitForCode(uint8_t code, std::chrono::milliseconds limit, size_t from = 0,
                                           size_t* index = nullptr);
    // Frames whose check byte was wrong.
    uint64_t BadFrames();
    // Called on the peer's thread for each record, after it is stored.
    void OnRecord(std::function<void(const std::string&)> callback);

private:
    void Run();

    platform::Socket m_Listener;
    uint16_t m_nPort = 0;
    platform::Thread m_Thread;
    platform::StopFlag m_Stop;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    platform::Socket m_Client;
    bool m_bDrop = false;
    std::vector<std::string> m_Received;
    uint64_t m_nBadFrames = 0;
    std::function<void(const std::string&)> m_OnRecord;
};

// "1e 02 00 ..." for a record, for people to read.
std::string HexText(const std::string& bytes);
// The bytes of a text of hexadecimal pairs (blanks between pairs allowed); nullopt for anything else.
std::optional<std::string> ParseHex(const std::string& text);
