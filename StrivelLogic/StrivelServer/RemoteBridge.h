#pragma once

// The parts of the remote bridge that stand on their own: the log sender
// thread with the requests waiting for it, and the rules for what a remote
// station may ask.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Thread.h"
#include "Shared/Cmd/CmdBase.h"

namespace remote {

// A file travels in pieces of this many bytes.
inline constexpr size_t kPieceSize = 102400;
// Pieces that may wait for endpoint B before the sender lets the queue drain.
inline constexpr size_t kQueuedPieces = 8;

// The REMOTE_LOG_DATA messages that a file of `size` bytes takes: a whole
// last piece is followed by an empty one.
inline uint32_t ChunkCount(uint64_t size) { return uint32_t(size / kPieceSize + 1); }

// The names of a REMOTE_SEND_LOG list, each followed by "|"; a last name
// without its "|" is not taken.
std::vector<std::string> SplitNameList(std::string_view list);

// A plain *.set or *.sez file name: one path component, no "..", no control
// character, nothing that a listing could not carry.
bool IsPlainLogSetName(std::string_view name);

// Commands that restart, reset or unlock the unit or write a file it names:
// taken from the local link only, never from a remote station.
bool IsLocalOnlyCommand(const CCmdBase& cmd);
// Its name for a trace ("GEN_FACTORY_RESET (55/71)"); empty for any other command.
std::string LocalOnlyCommandName(const CCmdBase& cmd);

}  // namespace remote

// The log sender: one thread at a time; a request that comes while one runs
// waits behind it. The job watches the cancel flag that it is given.
class CLogSenderThread {
public:
    using Job = std::function<void(const RemoteFields&)>;

    CLogSenderThread() = default;
    ~CLogSenderThread();
    CLogSenderThread(const CLogSenderThread&) = delete;
    CLogSenderThread& operator=(const CLogSenderThread&) = delete;

    // Runs the request now on a new sender thread (clearing `cancel` first),
    // or after the requests before it when a sender runs.
    void Submit(RemoteFields request, Job job, std::atomic<uint8_t>& cancel);
    // Sets `cancel`, drops the waiting requests and waits until the sender has ended.
    void CancelAndJoin(std::atomic<uint8_t>& cancel);
    bool Running() const;

private:
    void Run(const Job& job, std::atomic<uint8_t>& cancel);

    mutable std::mutex m_lock;
    std::deque<RemoteFields> m_pending;
    bool m_bRunning = false;
    std::atomic<uint8_t>* m_pCancel = nullptr;
    platform::Thread m_thread;
};
