/*
 * Carries finished box frames over either a serial port or the inter-process link, at most one at
 * a time, since each connect first disconnects. A connection is built in local variables and moved
 * into the members under m_Lock only once it is open, so SendFrame sees a complete link or none.
 * Received serial bytes pass through the cutter, and each configuration frame found there is
 * answered through the same SendFrame. Each client comes from a loaded module and must be
 * destroyed before that module is released.
 */
#include "Strivel/LivePlayback/PlaybackLink.h"

#include "Platform/Trace.h"

namespace {
constexpr size_t kPortListSize = 10;
}

CPlaybackLink::CPlaybackLink(std::function<std::string()> configReply) : m_fnConfigReply(std::move(configReply)) {}

CPlaybackLink::~CPlaybackLink() { Disconnect(); }

bool CPlaybackLink::ConnectSerial(int port, uint32_t baud) {
    // A port number out of range is refused before Disconnect, so the present link survives it;
    // any later failure leaves the player disconnected.
    if (port < 1 || port >= kConnectionIpc) return false;
    Disconnect();
    auto module = platform::Module::Load(kSerialLinkModule);
    if (!module) return false;
    auto* get = module->Function<GetLocalCommFn>(kGetLocalComm);
    if (!get) return false;
    std::unique_ptr<CLocalCommBase> client(get());
    if (!client) return false;
    // Set before Open, so the owner is known by the time the port can deliver bytes.
    client->m_pOwner = this;
    client->SetBaudRate(baud ? baud : kDefaultPlaybackBaud);
    if (!client->Open("COM" + std::to_string(port))) return false;
    std::lock_guard lock(m_Lock);
    m_SerialModule = std::move(module);
    m_pSerial = std::move(client);
    m_nConnection = port;
    return true;
}

bool CPlaybackLink::ConnectIpc() {
    Disconnect();
    auto module = platform::Module::Load(kLinkIpcModule);
    if (!module) return false;
    auto* get = module->Function<GetCommClientFn>(kGetCommClient);
    if (!get) return false;
    std::shared_ptr<CCommClientBase> client = get();
    if (!client || !client->Connect(kPlaybackEndpoint, 0, 3)) return false;
    std::lock_guard lock(m_Lock);
    m_LinkModule = std::move(module);
    m_pLink = std::move(client);
    m_nConnection = kConnectionIpc;
    return true;
}

// Takes everything out of the members under the lock, then closes it outside. Calling it with
// nothing connected does no harm, and the destructor relies on it too.
void CPlaybackLink::Disconnect() {
    std::unique_ptr<CLocalCommBase> serial;
    std::shared_ptr<CCommClientBase> link;
    std::unique_ptr<platform::Module> serialModule, linkModule;
    {
        std::lock_guard lock(m_Lock);
        serial = std::move(m_pSerial);
        link = std::move(m_pLink);
        serialModule = std::move(m_SerialModule);
        linkModule = std::move(m_LinkModule);
        m_nConnection = kConnectionNone;
    }
    // Outside the lock: closing joins the serial reader, which may be answering a frame.
    if (serial) serial->Close();
    // The explicit resets matter: locals are destroyed in reverse order, so the modules would
    // otherwise be released before the clients whose code they hold.
    serial.reset();
    if (link) link->Disconnect();
    link.reset();
}

int CPlaybackLink::Connection() const {
    std::lock_guard lock(m_Lock);
    return m_nConnection;
}

bool CPlaybackLink::SendFrame(const std::string& boxFrame) {
    std::lock_guard lock(m_Lock);
    if (m_pSerial) return m_pSerial->Send(boxFrame);
    if (m_pLink) return m_pLink->Send(IpcCarrier(boxFrame));
    return false;
}

// The reply is built before SendFrame takes m_Lock, so the callback does not run under that lock.
bool CPlaybackLink::SendConfigReply() { return m_fnConfigReply && SendFrame(m_fnConfigReply()); }

void CPlaybackLink::OnSerialReceive(std::string bytes) {
    int answers = 0;
    {
        // The cutter has its own lock, released before the answers go out, so it is never held
        // together with m_Lock.
        std::lock_guard lock(m_CutterLock);
        answers = m_Cutter.Feed(bytes);
    }
    for (int i = 0; i < answers; ++i) SendConfigReply();
}

// Uses a module and client of its own that are never opened, so the current connection is not
// touched.
std::vector<int> CPlaybackLink::ListSerialPorts() {
    std::vector<int> ports;
    auto module = platform::Module::Load(kSerialLinkModule);
    if (!module) return ports;
    auto* get = module->Function<GetLocalCommFn>(kGetLocalComm);
    if (!get) return ports;
    std::unique_ptr<CLocalCommBase> client(get());
    if (!client) return ports;
    uint8_t numbers[kPortListSize] = {};
    const size_t n = client->ListPorts(numbers, kPortListSize);
    // The second bound keeps the loop inside the array even if the returned count exceeds its
    // size.
    for (size_t i = 0; i < n && i < kPortListSize; ++i) ports.push_back(numbers[i]);
    return ports;
}
