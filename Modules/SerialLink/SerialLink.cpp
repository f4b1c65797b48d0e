// The serial-port client of the relay: a port opened by its name ("COM1"),
// raw 8N1 at the baud rate set before the open, and a reader thread that
// hands every batch of received bytes to the owner.
//
// Port names map to devices as every COM port does (platform::ComPortDevice):
// COMn is the device named by $STRIVEL_COMn, else /dev/ttyS<n-1>.

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Export.h"
#include "Platform/SerialPort.h"
#include "Platform/Thread.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/SerialLinkBase.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kDefaultBaud = 115200;
constexpr int kReadWaitMs = 50;
constexpr int kWriteLimitMs = 2000;
constexpr auto kReopenPause = 1000ms;
constexpr size_t kReadChunk = 4096;

class CLocalComm final : public CLocalCommBase {
public:
    ~CLocalComm() override { Close(); }

    bool Open(const std::string& port) override {
        Close();
        const auto device = platform::ComPortDevice(port);
        if (!device) {
            platform::DebugTrace("SerialLink: " + port + " is no port name");
            return false;
        }
        std::string error;
        {
            std::lock_guard lock(m_SendMutex);
            if (!m_Port.Open(*device, m_nBaud, &error)) {
                platform::DebugTrace("SerialLink: " + port + " (" + *device + "): " + error);
                return false;
            }
        }
        m_Device = *device;
        m_Stop.Reset();
        m_Reader.Start("SerialLink", [this] { ReadLoop(); });
        return true;
    }

    void Close() override {
        m_Stop.Request();
        m_Reader.Join();
        std::lock_guard lock(m_SendMutex);
        m_Port.Close();
    }

    bool IsOpen() const override {
        std::lock_guard lock(m_SendMutex);
        return m_Port.IsOpen();
    }

    bool Send(const std::string& bytes) override {
        std::lock_guard lock(m_SendMutex);
        if (!m_Port.IsOpen()) return false;
        return m_Port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kWriteLimitMs);
    }

    size_t ListPorts(uint8_t* numbers, size_t capacity) override {
        if (!numbers) return 0;
        size_t n = 0;
        for (int port : platform::FindSerialPorts(capacity))
            if (n < capacity && port >= 1 && port <= 255) numbers[n++] = uint8_t(port);
        return n;
    }

    void SetBaudRate(uint32_t baud) override { m_nBaud = baud; }

private:
    void ReadLoop() {
        std::string chunk(kReadChunk, '\0');
        while (!m_Stop.Requested()) {
            // Only this thread closes or reopens the port while it runs, so it reads without the lock.
            const int n = m_Port.Read(reinterpret_cast<uint8_t*>(chunk.data()), chunk.size(), kReadWaitMs);
            if (n > 0) {
                if (m_pOwner) m_pOwner->OnSerialReceive(chunk.substr(0, size_t(n)));
                continue;
            }
            if (n == 0) continue;
            platform::DebugTrace("SerialLink: the line failed; reopening " + m_Device);
            if (m_Stop.WaitFor(kReopenPause)) break;
            std::string error;
            std::lock_guard lock(m_SendMutex);
            m_Port.Close();
            m_Port.Open(m_Device, m_nBaud, &error);
        }
    }

    uint32_t m_nBaud = kDefaultBaud;
    std::string m_Device;
    mutable std::mutex m_SendMutex;
    platform::SerialPort m_Port;
    platform::Thread m_Reader;
    platform::StopFlag m_Stop;
};

}  // namespace

STRIVEL_EXPORT CLocalCommBase* GetLocalComm() { return new CLocalComm(); }
