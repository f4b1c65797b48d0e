// The box's USB converter, through libftdi1 on a unit.

#include <algorithm>
#include <atomic>

#include "Platform/FtdiPort.h"
#include "Platform/Trace.h"
#include "StrivelLogic/DeviceVexum/Link.h"

namespace {

// Connects the box link to libftdi1 in three layers: a port wrapper, a bus that lists and opens
// converters, and the link that the rest of the program reads and writes. The link reaches the
// hardware only through the bus and port interfaces, so another bus can be passed in. Opening
// lists the converters, picks the box by description and keeps the resulting port, which reads and
// writes then use. An interrupt flag shared between threads cuts a waiting read short and stays
// set until the next open.
class LibFtdiPort final : public IFtdiPort {
public:
    bool Open(const platform::FtdiDeviceInfo& device, uint32_t baud, std::string* error) {
        return m_port.Open(device, baud, error);
    }
    int Read(uint8_t* buffer, size_t capacity, int timeoutMs) override { return m_port.Read(buffer, capacity, timeoutMs); }
    bool Write(const uint8_t* bytes, size_t count) override { return m_port.Write(bytes, count); }
    void Close() override { m_port.Close(); }

private:
    platform::FtdiPort m_port;
};

class LibFtdi final : public IFtdiBus {
public:
    std::vector<platform::FtdiDeviceInfo> List(std::string* error) override { return platform::FtdiPort::List(error); }
    std::unique_ptr<IFtdiPort> Open(const platform::FtdiDeviceInfo& device, uint32_t baud, std::string* error) override {
        auto port = std::make_unique<LibFtdiPort>();
        if (!port->Open(device, baud, error)) return nullptr;
        return port;
    }
};

class FtdiLink final : public IBoxLink {
public:
    FtdiLink(uint32_t baud, std::shared_ptr<IFtdiBus> bus) : m_baud(baud), m_bus(std::move(bus)) {}
    ~FtdiLink() override { FtdiLink::Close(); }

    bool Open() override {
        m_bInterrupted = false;
        if (!m_bus) return false;
        std::string error;
        const auto devices = m_bus->List(&error);
        if (!error.empty()) TraceOpenError(error);
        const std::string serial = SelectBoxSerial(devices);
        if (serial.empty()) return false;
        for (const auto& d : devices) {
            // The description is checked again because a different converter could carry the same
            // serial number.
            if (d.serial != serial || d.description != kBoxDescription) continue;
            m_port = m_bus->Open(d, m_baud, &error);
            // Success passes an empty error, which resets the remembered one, so the same failure
            // is traced again if it returns later.
            TraceOpenError(m_port ? std::string() : error);
            return m_port != nullptr;
        }
        return false;
    }

    int Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
        if (!m_port) return -1;
        // The chip is asked in slices, so an interrupt ends the wait within one.
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Rounding up keeps a remainder below 1 ms from becoming a zero wait before the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const int slice = int(std::clamp<int64_t>(left.count(), 0, kReadSliceMs));
            const int n = m_port->Read(buffer, capacity, slice);
            // A slice shorter than the full 50 ms is the last one: with nothing arriving, a 120 ms
            // timeout waits about 50, 50 and 20 ms, then returns 0. The flag is tested after the
            // read, so bytes that did arrive are still returned.
            if (n != 0 || m_bInterrupted || slice < kReadSliceMs) return n;
        }
    }
    void Interrupt() override { m_bInterrupted = true; }

    bool Write(std::string_view bytes) override {
        return m_port && m_port->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    void Close() override {
        if (m_port) m_port->Close();
    }
    std::string Name() const override { return "USB " + std::string(kBoxDescription); }

private:
    static constexpr int64_t kReadSliceMs = 50;

    uint32_t m_baud;
    // Atomic because Interrupt sets it from another thread while Read polls it.
    std::atomic<bool> m_bInterrupted{false};
    std::shared_ptr<IFtdiBus> m_bus;
    std::unique_ptr<IFtdiPort> m_port;
};

}  // namespace

std::string SelectBoxSerial(const std::vector<platform::FtdiDeviceInfo>& devices) {
    for (const auto& d : devices) {
        if (d.description == kBoxDescription) return d.serial;
    }
    return {};
}

std::shared_ptr<IFtdiBus> LibFtdiBus() { return std::make_shared<LibFtdi>(); }

std::unique_ptr<IBoxLink> MakeFtdiLink(uint32_t baud, std::shared_ptr<IFtdiBus> bus) {
    return std::make_unique<FtdiLink>(baud, std::move(bus));
}
