// AutoMaker.so: brings the acquisition box's firmware up to an S-record
// image. The file is read and checked whole before the box is spoken to, so
// a bad file changes nothing on the box.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "Modules/AutoMaker/FirmwareExchange.h"
#include "Modules/AutoMaker/SRecord.h"
#include "Platform/Export.h"
#include "Platform/SerialPort.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/AutoMaker.h"

namespace {

// The box's link rate unless the unit asks for more; the firmware exchange
// is a few hundred frames, so the rate matters little.
constexpr uint32_t kFirmwareBaud = 921600;

void Trace(const std::string& text) { platform::DebugTrace("AutoMaker: " + text); }

uint8_t Check(uint8_t revision, const char* port, const char* firmwareFile) {
    if (revision != kAutoMakerRevision) {
        Trace("unknown call revision " + std::to_string(revision));
        return FIRMWARE_UNKNOWN_REVISION;
    }
    const auto device = platform::ComPortDevice(port ? port : "");
    if (!device) {
        Trace(std::string("no port named \"") + (port ? port : "") + "\"");
        return FIRMWARE_NO_PORT;
    }
    std::error_code ec;
    if (!firmwareFile || !*firmwareFile || !std::filesystem::is_regular_file(firmwareFile, ec)) {
        Trace(std::string("no firmware file ") + (firmwareFile ? firmwareFile : ""));
        return FIRMWARE_NO_FILE;
    }
    srec::Error error;
    const auto image = srec::ReadFile(firmwareFile, &error);
    if (!image) {
        Trace(std::string(firmwareFile) + ": " + srec::FaultText(error.fault) +
              (error.line ? " (line " + std::to_string(error.line) + ")" : ""));
        return FIRMWARE_BAD_FILE;
    }
    const auto version = srec::HeaderVersion(*image);
    if (!version || image->DataRecords() == 0) {
        Trace(std::string(firmwareFile) + (version ? ": no data records" : ": its header names no version"));
        return FIRMWARE_BAD_FILE;
    }
    // A port given its device ($STRIVEL_COMn) is that serial device. Without
    // one the box is reached as its driver reaches it: on a unit it is a USB
    // converter, not a serial device of the kernel.
    const std::string variable = "STRIVEL_" + std::string(port);
    const char* configured = std::getenv(variable.c_str());
    const bool serial = configured && *configured;
    auto link = serial ? MakeSerialLink(*device, kFirmwareBaud) : MakeBoxLink(kFirmwareBaud);
    if (!link->Open()) {
        Trace("cannot open " + std::string(port) + " (" + link->Name() + ")");
        return FIRMWARE_NO_PORT;
    }
    const uint8_t code = UpdateBoxFirmware(*link, *image, *version);
    link->Close();
    return code;
}

}  // namespace

// The hardware folder is not needed: the file's path is whole.
STRIVEL_EXPORT uint8_t CheckAndUpdateFirmware(uint8_t revision, const char* port, const char* firmwareFile,
                                              const char* /*hardwareFolder*/) {
    try {
        return Check(revision, port, firmwareFile);
    } catch (const std::exception& e) {
        Trace(std::string("failed: ") + e.what());  // no failure crosses the module boundary
        return FIRMWARE_FAILED;
    }
}
