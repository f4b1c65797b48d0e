// The plant quality-system helper: Start reads where the plant is, SetQueue
// takes the program's two queues, Stop ends the connection.

#include <memory>
#include <mutex>

#include "Modules/HPXHelper/PlantClient.h"
#include "Platform/Export.h"
#include "Platform/Trace.h"

namespace {

std::mutex g_Mutex;
std::unique_ptr<hpxhelper::PlantClient> g_pClient;

}  // namespace

STRIVEL_EXPORT void Start() {
    std::lock_guard lock(g_Mutex);
    if (g_pClient) return;
    const auto where = plant::ReadPlantConnection();
    if (!where) {
        platform::DebugTrace("HPXHelper: no plant host and port in the server settings; the link stays off");
        return;
    }
    g_pClient = std::make_unique<hpxhelper::PlantClient>(*where);
    g_pClient->Start();
}

STRIVEL_EXPORT void SetQueue(HPXQueue* out, HPXQueue* in) {
    std::lock_guard lock(g_Mutex);
    if (g_pClient) g_pClient->SetQueues(out, in);
}

STRIVEL_EXPORT void Stop() {
    std::lock_guard lock(g_Mutex);
    if (!g_pClient) return;
    g_pClient->Stop();
    g_pClient.reset();
}
