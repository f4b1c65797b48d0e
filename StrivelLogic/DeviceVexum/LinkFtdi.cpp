// The box's USB converter through libftdi1.

#include "Platform/FtdiPort.h"
#include "Platform/Trace.h"
#include "StrivelLogic/DeviceVexum/Link.h"

namespace {

class FtdiLink final : public IBoxLink {
public:
    explicit FtdiLink(uint32_t baud) : m_baud(baud) {}

    bool Open() override {
        std::string error;
        const auto devices = platform::FtdiPort::List(&error);
        if (!error.empty()) platform::DebugTrace("Vexum DAQ: " + error);
        const std::string serial = SelectBoxSerial(devices);
        if (serial.empty()) return false;
        for (const auto& d : devices) {
            if (d.serial != serial || d.description != kBoxDescription) continue;
            if (m_port.Open(d, m_baud, &error)) return true;
            platform::DebugTrace("Vexum DAQ: " + error);
            return false;
        }
        return false;
    }

    int Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
        return m_port.Read(buffer, capacity, int(timeout.count()));
    }

    bool Write(std::string_view bytes) override {
        return m_port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    void Close() override { m_port.Close(); }
    std::string Name() const override { return "USB " + std::string(kBoxDescription); }

private:
    uint32_t m_baud;
    platform::FtdiPort m_port;
};

}  // namespace

std::string SelectBoxSerial(const std::vector<platform::FtdiDeviceInfo>& devices) {
    for (const auto& d : devices) {
        if (d.description == kBoxDescription) return d.serial;
    }
    return {};
}

std::unique_ptr<IBoxLink> MakeFtdiLink(uint32_t baud) { return std::make_unique<FtdiLink>(baud); }
