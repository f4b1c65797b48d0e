// A serial device path: the emulator's pseudo-terminal, or a box bound to the
// kernel's serial driver.

#include <cstdlib>
#include <mutex>

#include "Platform/SerialPort.h"
#include "Platform/Trace.h"
#include "StrivelLogic/DeviceVexum/Link.h"

namespace {

// A frame is a few dozen bytes; a line that takes this long to accept one is gone.
constexpr int kWriteTimeoutMs = 1000;

class SerialLink final : public IBoxLink {
public:
    SerialLink(std::string path, uint32_t baud) : m_path(std::move(path)), m_baud(baud) {}

    bool Open() override {
        std::string error;
        if (m_port.Open(m_path, m_baud, &error)) {
            TraceOpenError({});
            return true;
        }
        TraceOpenError(error);
        return false;
    }

    int Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
        return m_port.Read(buffer, capacity, int(timeout.count()));
    }

    bool Write(std::string_view bytes) override {
        return m_port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kWriteTimeoutMs);
    }

    void Interrupt() override { m_port.Interrupt(); }
    void Close() override { m_port.Close(); }
    std::string Name() const override { return m_path; }

private:
    std::string m_path;
    uint32_t m_baud;
    platform::SerialPort m_port;
};

}  // namespace

void TraceOpenError(const std::string& error) {
    static std::mutex lock;
    static std::string last;
    std::lock_guard guard(lock);
    if (error == last) return;
    last = error;
    if (!error.empty()) platform::DebugTrace("Vexum DAQ: " + error);
}

std::unique_ptr<IBoxLink> MakeSerialLink(std::string path, uint32_t baud) {
    return std::make_unique<SerialLink>(std::move(path), baud);
}

std::unique_ptr<IBoxLink> MakeBoxLink(uint32_t baud) {
    const char* path = std::getenv(kDaqPortVariable);
    if (path && *path) return MakeSerialLink(path, baud);
    return MakeFtdiLink(baud);
}
