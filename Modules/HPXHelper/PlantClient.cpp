/*
 * One worker thread drives the socket: Run connects, then repeats Pump, which moves the out-queue
 * into m_Pending, sends that backlog as frames and cuts received bytes into records for the
 * in-queue. The queue pointers are atomics, so SetQueues can swap them while the worker runs. Stop
 * joins the worker before closing the socket, so the two do not use it at once.
 */
#include "Modules/HPXHelper/PlantClient.h"

#include "Platform/Trace.h"

namespace hpxhelper {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 2000ms;
constexpr auto kRetryPause = 1000ms;
constexpr auto kSendLimit = 2000ms;
constexpr auto kPollPause = 5ms;
constexpr size_t kMaxPending = 1000;
constexpr uint8_t kBadChecksumRecord = 254;
constexpr size_t kReceiveChunk = 64 * 1024;

}  // namespace

void PlantClient::Start() {
    m_Stop.Reset();
    m_Thread.Start("HPXHelper", [this] { Run(); });
}

void PlantClient::SetQueues(HPXQueue* out, HPXQueue* in) {
    m_pOut.store(out);
    m_pIn.store(in);
}

void PlantClient::Stop() {
    m_Stop.Request();
    m_Thread.Join();
    m_Socket.Close();
}

void PlantClient::Run() {
    while (!m_Stop.Requested()) {
        if (!m_Socket && !Connect()) {
            // Draining goes on without a connection, so records wait in the bounded backlog
            // instead of piling up in the queue.
            TakeOutgoing();
            if (m_Stop.WaitFor(kRetryPause)) break;
            continue;
        }
        if (!Pump()) {
            platform::DebugTrace("HPXHelper: connection to the plant lost");
            m_Socket.Close();
            // Half a frame left from the old connection must not be joined to the first bytes of
            // the next one.
            m_Cutter = plant::FrameCutter();
        }
    }
}

bool PlantClient::Connect() {
    m_Socket = platform::TcpConnect(m_Where.host, m_Where.port, kConnectTimeout);
    if (!m_Socket) return false;
    platform::DebugTrace("HPXHelper: connected to " + m_Where.host + ":" + std::to_string(m_Where.port));
    return true;
}

void PlantClient::TakeOutgoing() {
    HPXQueue* out = m_pOut.load();
    if (!out) return;
    std::string record;
    while (out->try_dequeue(record)) {
        if (record.empty() || record.size() > plant::kMaxRecordLength) continue;
        if (m_Pending.size() >= kMaxPending) m_Pending.pop_front();
        m_Pending.push_back(std::move(record));
    }
}

bool PlantClient::Pump() {
    TakeOutgoing();
    while (!m_Pending.empty()) {
        const std::string frame = plant::Encode(m_Pending.front());
        if (platform::SendAll(m_Socket, frame.data(), frame.size(), kSendLimit) != platform::SendStatus::Ok)
            return false;
        // Removed only after the whole frame was sent; a failed send leaves the record in front,
        // to go out again after reconnecting.
        m_Pending.pop_front();
    }

    if (!platform::WaitReadable(m_Socket, kPollPause)) return true;
    std::string chunk(kReceiveChunk, '\0');
    const platform::IoResult got = platform::Recv(m_Socket, chunk.data(), chunk.size());
    if (got.WouldBlock()) return true;
    if (!got.Ok()) return false;
    m_Cutter.Append(std::string_view(chunk.data(), size_t(got.bytes)));
    std::string record;
    for (;;) {
        const auto result = m_Cutter.Next(record);
        if (result == plant::FrameCutter::Result::NeedMore) break;
        HPXQueue* in = m_pIn.load();
        // Without an in-queue the record is discarded, but cutting continues until the buffered
        // bytes hold no complete frame.
        if (!in) continue;
        if (result == plant::FrameCutter::Result::BadCheck)
            in->enqueue(std::string(1, char(kBadChecksumRecord)));
        else
            in->enqueue(std::move(record));
    }
    return true;
}

}  // namespace hpxhelper
