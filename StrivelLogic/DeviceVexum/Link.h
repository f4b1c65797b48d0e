#pragma once

// The byte link to the acquisition box, with two back ends: the box's USB
// converter (found by its description, opened by serial number) and a serial
// device path (the emulator's pseudo-terminal, or a box bound to the kernel's
// serial driver), chosen by STRIVEL_DAQ_PORT.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FtdiPort.h"

// The USB description of the box, compared whole and case-sensitively.
inline constexpr std::string_view kBoxDescription = "Vexum DAQ";
// Set to a serial device path, the link uses that device instead of the USB box.
inline constexpr const char* kDaqPortVariable = "STRIVEL_DAQ_PORT";

class IBoxLink {
public:
    virtual ~IBoxLink() = default;
    // Finds and opens the box; false when it is absent or cannot be set up.
    virtual bool Open() = 0;
    // Bytes read (> 0), 0 when none came within `timeout`, < 0 when the link failed.
    virtual int Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) = 0;
    // One whole frame; false when it could not be written.
    virtual bool Write(std::string_view bytes) = 0;
    // Ends a Read that waits, and every later one until the next Open, at
    // once: the reader's stop. Called from another thread than the reader.
    virtual void Interrupt() {}
    virtual void Close() = 0;
    // What the link is, for the debug texts.
    virtual std::string Name() const = 0;
};

// Builds a link for one open, at `baud`.
using BoxLinkFactory = std::function<std::unique_ptr<IBoxLink>(uint32_t baud)>;

// One opened USB converter.
class IFtdiPort {
public:
    virtual ~IFtdiPort() = default;
    // As IBoxLink::Read, the limit in milliseconds.
    virtual int Read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    virtual void Close() = 0;
};

// The USB bus as the box's link sees it: libftdi1 on a unit, a fake in tests.
class IFtdiBus {
public:
    virtual ~IFtdiBus() = default;
    // Every converter in the bus's order; empty with `error` set when the bus cannot be searched.
    virtual std::vector<platform::FtdiDeviceInfo> List(std::string* error) = 0;
    // Opens the converter by its serial number at `baud`; null with `error` set when it cannot.
    virtual std::unique_ptr<IFtdiPort> Open(const platform::FtdiDeviceInfo& device, uint32_t baud,
                                            std::string* error) = 0;
};

std::shared_ptr<IFtdiBus> LibFtdiBus();
// Each open finds the box by its description and opens it by its serial
// number, so a box that comes back elsewhere on the bus is found again.
std::unique_ptr<IBoxLink> MakeFtdiLink(uint32_t baud, std::shared_ptr<IFtdiBus> bus = LibFtdiBus());
std::unique_ptr<IBoxLink> MakeSerialLink(std::string path, uint32_t baud);
// STRIVEL_DAQ_PORT set and not empty: the serial device; else the USB box.
std::unique_ptr<IBoxLink> MakeBoxLink(uint32_t baud);

// A failed open traced once until another error comes: a link that is
// reopened every 250 ms while its box is away would flood the journal.
void TraceOpenError(const std::string& error);

// The serial number of the first device, in list order, whose description
// is exactly the box's; empty when there is none.
std::string SelectBoxSerial(const std::vector<platform::FtdiDeviceInfo>& devices);
