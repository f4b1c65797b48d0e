#pragma once

// The helper's one connection to the plant: a thread that connects to the
// plant's host and port, writes every record of the out-queue in a frame and
// pushes every record it receives onto the in-queue, reconnecting once a
// second while the plant is away.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Comm/PlantLink.h"
#include "Shared/Contracts/HPXHelperBase.h"

namespace hpxhelper {

class PlantClient {
public:
    explicit PlantClient(plant::PlantConnection where) : m_Where(std::move(where)) {}
    ~PlantClient() { Stop(); }

    void Start();
    // Both queues, or (null, null) to let them go; the worker takes them on its next pass.
    void SetQueues(HPXQueue* out, HPXQueue* in);
    // Ends the worker; afterwards no queue is touched.
    void Stop();

private:
    void Run();
    bool Connect();
    // One pass over a live connection; false when it has to be dropped.
    bool Pump();
    void TakeOutgoing();

    plant::PlantConnection m_Where;
    platform::Thread m_Thread;
    platform::StopFlag m_Stop;
    std::atomic<HPXQueue*> m_pOut{nullptr};
    std::atomic<HPXQueue*> m_pIn{nullptr};
    platform::Socket m_Socket;
    plant::FrameCutter m_Cutter;
    // Records waiting for the plant while it is away, the oldest dropped first.
    std::deque<std::string> m_Pending;
};

}  // namespace hpxhelper
