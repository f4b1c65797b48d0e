#pragma once

// The firmware module AutoMaker.so: one plain C export that brings the
// acquisition box's firmware up to the image in an S-record file.
//
//   uint8_t CheckAndUpdateFirmware(uint8_t revision, const char* port,
//                                  const char* firmwareFile, const char* hardwareFolder);
//
// `revision` is the caller's revision of this call, 1; `port` the box's port
// text ("COM110": the serial device $STRIVEL_COM110 when that is set, else
// the box as its driver finds it, $STRIVEL_DAQ_PORT or the USB converter);
// `firmwareFile` the .s19 file; `hardwareFolder` the folder it came from.
// The result is one of the codes below.

#include <cstdint>

inline constexpr const char kAutoMakerModule[] = "AutoMaker";
inline constexpr const char kCheckAndUpdateFirmwareExport[] = "CheckAndUpdateFirmware";
inline constexpr uint8_t kAutoMakerRevision = 1;

using CheckAndUpdateFirmwareFn = uint8_t(uint8_t revision, const char* port, const char* firmwareFile,
                                         const char* hardwareFolder);

enum AutoMakerCode : uint8_t {
    FIRMWARE_UPDATED = 0,
    FIRMWARE_FAILED = 1,            // the module failed inside itself (its serial layer is built in)
    FIRMWARE_UNKNOWN_REVISION = 2,  // a revision other than 1
    FIRMWARE_NO_PORT = 10,
    FIRMWARE_NO_FILE = 11,
    FIRMWARE_NO_CONNECTION = 20,
    FIRMWARE_NO_VERSION = 21,
    FIRMWARE_ADC_NOT_DISABLED = 22,
    FIRMWARE_TRANSFER_FAILED = 30,  // the box did not take the image (begin or a record refused, no answer)
    FIRMWARE_VERIFY_FAILED = 31,    // the box did not confirm the image or came back without its version
    FIRMWARE_BAD_FILE = 40,
    FIRMWARE_CURRENT = 100,
};

// The second debugger text of a failure code, or null for codes without one.
inline const char* AutoMakerFailureText(uint8_t code) {
    switch (code) {
        case FIRMWARE_FAILED: return "Serial dll missing";
        case FIRMWARE_NO_PORT: return "No com port";
        case FIRMWARE_NO_FILE: return "No firmware file";
        case FIRMWARE_NO_CONNECTION: return "connection failed";
        case FIRMWARE_NO_VERSION: return "Unable to get current firmware version";
        case FIRMWARE_ADC_NOT_DISABLED: return "Unable to disable ADC Data";
        case FIRMWARE_BAD_FILE: return "Unable to open firmware file";
        default: return nullptr;
    }
}
