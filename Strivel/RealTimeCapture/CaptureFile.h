#pragma once

// The real-time capture file (.rt3): the rates and machine type a recording
// was taken with, the span of each plot and the curve block of the store.
// Little-endian, fields back to back from byte 0:
//   u32 body version (4), u8 machine type, u8 unit setting 2,
//   u16 rate over all traces, u16 rate of one trace,
//   u8 plot count P, P x u32 plot span, then the curve block:
//   u8 format (14), u8 channel count (3), per channel u32 capture count and
//   its captures: u16 peak, u32 n, u32 capacity, n x i16, u32 m,
//   m x (u32 end, u8 bits), 10 x i32 markers, i16 second-trace max and min,
//   i16 first-trace max and min.
// Older bodies (versions 1 to 3) lack the fields from the machine type on;
// older curve blocks (formats 0, 12, 13) lack markers or extremes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Strivel/RealTimeCapture/CaptureStore.h"

inline constexpr uint32_t kRTBodyVersion = 4;
inline constexpr size_t kRTPlots = 3;
inline constexpr const char* kRTFileFilter = "Real Time File (*.rt3)";
inline constexpr const char* kRTFileExtension = "rt3";

// The header fields of a capture file as the owning screen holds them.
struct stRTFileHeader {
    uint32_t m_nVersion = kRTBodyVersion;  // as read; the writer always writes 4
    uint8_t m_nUnitMode = 0;
    uint8_t m_nUnitSetting2 = 0;
    uint16_t m_nSampleRate = 40000;
    uint16_t m_nChannelSampleRate = 20000;
    uint8_t m_nPlotCount = kRTPlots;  // spans written or read
    std::array<uint32_t, kRTPlots> m_Spans{1, 1, 1};
};

// The body: header, then the curve block of `curves` (extremes repaired as
// the curve block's writer does).
void WriteCaptureBody(strivel::ByteWriter& out, const stRTFileHeader& header, CRTCurves& curves);
// Reads a body into `header` and `curves`. The curves are put in place only
// when the whole body read cleanly; a damaged body is refused with the reason
// and leaves both untouched.
RTResult ReadCaptureBody(strivel::ByteReader& in, stRTFileHeader& header, CRTCurves& curves);
// Reads only the header of a body (up to its curve block).
RTResult ReadCaptureHeader(strivel::ByteReader& in, stRTFileHeader& header);

// Whole files: written atomically; read whole, then decoded.
RTResult SaveCaptureFile(const std::filesystem::path& path, const stRTFileHeader& header, CRTCurves& curves);
RTResult LoadCaptureFile(const std::filesystem::path& path, stRTFileHeader& header, CRTCurves& curves);
// A one-capture selection file: plot count 1 with the selection's length as
// its span, then the selection's curve block.
RTResult SaveSelectionFile(const std::filesystem::path& path, const stRTFileHeader& header, const CRTCurves& curves,
                           uint8_t index, uint32_t first, uint32_t end);
// Appends a file's captures to the first capture of each channel (the file's
// header is read and dropped).
RTResult AppendCaptureFile(const std::filesystem::path& path, CRTCurves& curves);

// The largest capture file read whole.
inline constexpr uint64_t kRTMaxFileBytes = uint64_t(1) << 30;
