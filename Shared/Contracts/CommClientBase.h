#pragma once

// The command-link client contract: the operator program's link to the logic
// (the local-link module's GetCommClient, or the program's own TCP client)
// and its link to a remote unit. A client moves whole command frames and
// hands every received command to its owner on a receive thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CCommDocBase;

class CCommClientBase {
public:
    virtual ~CCommClientBase() = default;

    virtual void SetPort(uint16_t port) = 0;
    // address: the endpoint name of the local link, or a dotted IPv4 address.
    // serviceMode: 1 when the logic runs under the service manager. third: the
    // receive mode of the TCP client (1: OnReceive, else OnReceiveRemote), the
    // client kind of the local link (0: the operator program's own client).
    virtual bool Connect(std::string address, uint8_t serviceMode, uint8_t third) = 0;
    // Stops the receive thread and waits for it; no command is delivered after it returns.
    virtual void Disconnect() = 0;
    // One whole command frame; false when it could not go out.
    virtual bool Send(std::string frame) = 0;
    virtual bool IsConnected() const = 0;

    // The receiver of commands. The receive thread delivers nothing until an
    // owner is set, so commands that arrive right after the connect wait.
    void SetOwner(CCommDocBase* owner) { m_pOwner.store(owner, std::memory_order_release); }
    CCommDocBase* Owner() const { return m_pOwner.load(std::memory_order_acquire); }

    // Called once, on the receive thread, when a connected link ends by itself
    // (the peer closed it, or it failed); never after Disconnect.
    void SetLostHandler(std::function<void()> handler) {
        std::lock_guard lock(m_lostLock);
        m_fnLost = std::move(handler);
    }

protected:
    void ReportLost() {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_lostLock);
            handler = m_fnLost;
        }
        if (handler) handler();
    }

    std::atomic<CCommDocBase*> m_pOwner{nullptr};

private:
    std::mutex m_lostLock;
    std::function<void()> m_fnLost;
};

// The local-link module's client factory; the module stays loaded while a client lives.
using GetCommClientFn = std::shared_ptr<CCommClientBase>();
inline constexpr const char* kGetCommClient = "GetCommClient";
