/*
 * Connects the agent to the watchdog through a client obtained from a loaded module, and queues
 * what arrives. The lock guards the client pointer, which Connect sets only after a successful
 * connection.
 */
#include "SVWatchDog/WatchdogLink.h"

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"

CWatchdogLink::~CWatchdogLink() { Disconnect(); }

bool CWatchdogLink::Connect(const std::string& endpoint) {
    Disconnect();
    if (!m_pModule) {
        // Loaded once and kept, so later attempts reuse it.
        m_pModule = platform::Module::Load(m_strModule);
        if (!m_pModule) return false;
    }
    auto* get = m_pModule->Function<GetCommClientFn>(kGetCommClient);
    if (!get) return false;
    std::shared_ptr<CCommClientBase> client = get();
    // Service mode 1, client kind 2: the watchdog agent's link.
    if (!client || !client->Connect(endpoint, 1, 2)) return false;
    client->SetOwner(this);
    std::lock_guard lock(m_lock);
    m_spClient = std::move(client);
    return true;
}

void CWatchdogLink::Disconnect() {
    std::shared_ptr<CCommClientBase> client;
    {
        std::lock_guard lock(m_lock);
        // Taken out under the lock but disconnected outside it; a second call finds null.
        client = std::move(m_spClient);
    }
    if (client) client->Disconnect();
}

bool CWatchdogLink::Send(const std::string& frame) {
    std::shared_ptr<CCommClientBase> client;
    {
        std::lock_guard lock(m_lock);
        // This copy keeps the client alive if Disconnect runs meanwhile.
        client = m_spClient;
    }
    return client && client->Send(frame);
}

bool CWatchdogLink::IsConnected() const {
    std::lock_guard lock(m_lock);
    return m_spClient && m_spClient->IsConnected();
}

void CWatchdogLink::OnReceive(CmdPtr cmd, uint8_t, uint8_t) {
    // Null is dropped because the dispatcher dereferences every entry.
    if (cmd) m_incoming.enqueue(std::move(cmd));
}
