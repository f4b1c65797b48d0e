/*
 * Turns captures and their header into the bytes of a capture file and back. Saving builds the
 * whole body in memory before the path is touched, and loading reads the whole file before
 * decoding starts. Decoded parts are gathered in locals and handed over at the end, so a failed
 * load leaves the caller's header and curves as they were. Failures travel up as RTResult texts,
 * with the path and the system's message added where the file access itself fails.
 */
#include "Strivel/RealTimeCapture/CaptureFile.h"

#include "Platform/AtomicFile.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

RTResult ReadFile(const std::filesystem::path& path, std::string& bytes) {
    std::error_code error;
    if (!platform::ReadWholeFile(path, bytes, kRTMaxFileBytes, &error))
        return RTResult::Fail("cannot read " + path.string() + ": " + error.message());
    return {};
}

RTResult WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    if (!platform::WriteFileAtomic(path, bytes, &error))
        return RTResult::Fail("cannot write " + path.string() + ": " + error.message());
    return {};
}

// The spans come as a separate argument, not from `h`, so that a selection can write a single span
// of its own. `spans` must hold at least `plots` entries.
void WriteHeader(ByteWriter& out, const stRTFileHeader& h, uint8_t plots, const uint32_t* spans) {
    out.U32LE(kRTBodyVersion).U8(h.m_nUnitMode).U8(h.m_nUnitSetting2);
    out.U16LE(h.m_nSampleRate).U16LE(h.m_nChannelSampleRate).U8(plots);
    for (uint8_t i = 0; i < plots; ++i) out.U32LE(spans[i]);
}

}  // namespace

void WriteCaptureBody(ByteWriter& out, const stRTFileHeader& header, CRTCurves& curves) {
    WriteHeader(out, header, uint8_t(kRTPlots), header.m_Spans.data());
    curves.Serialize(out);
}

RTResult ReadCaptureHeader(ByteReader& in, stRTFileHeader& header) {
    stRTFileHeader h;
    auto version = in.U32LE();
    if (!version) return RTResult::Fail("the file is too short for a capture file");
    h.m_nVersion = *version;
    h.m_nUnitMode = 10;
    h.m_nUnitSetting2 = 0;
    // Each version added fields, so a field is read only from the version that brought it. A short
    // read yields 0 here and is caught by the Ok() check after the plot count.
    if (h.m_nVersion > 1) h.m_nUnitMode = in.U8().value_or(0);
    if (h.m_nVersion > 2) h.m_nUnitSetting2 = in.U8().value_or(0);
    if (h.m_nVersion > 3) {
        h.m_nSampleRate = in.U16LE().value_or(0);
        h.m_nChannelSampleRate = in.U16LE().value_or(0);
    } else if (h.m_nUnitSetting2 < 2) {
        // Bodies before version 4 store no rates, so they follow from unit setting 2: 40000 and
        // 20000 below 2, otherwise 32000 and 16000.
        h.m_nSampleRate = 40000;
        h.m_nChannelSampleRate = 20000;
    } else {
        h.m_nSampleRate = 32000;
        h.m_nChannelSampleRate = 16000;
    }
    auto plots = in.U8();
    if (!in.Ok() || !plots) return RTResult::Fail("the file ends inside its header");
    if (*plots > kRTPlots) return RTResult::Fail("the file holds more than three plots");
    h.m_nPlotCount = *plots;
    // Spans past the stored plot count keep their default of 1.
    for (uint8_t i = 0; i < *plots; ++i) {
        auto span = in.U32LE();
        if (!span) return RTResult::Fail("the file ends inside its plot spans");
        h.m_Spans[i] = *span;
    }
    header = h;
    return {};
}

RTResult ReadCaptureBody(ByteReader& in, stRTFileHeader& header, CRTCurves& curves) {
    stRTFileHeader h = header;
    if (auto r = ReadCaptureHeader(in, h); !r) return r;
    std::array<RTCurveList, kRTChannels> lists;
    uint8_t format = 0;
    if (auto r = ReadCurveBlock(in, lists, format); !r) return r;
    header = h;
    curves.Replace(std::move(lists), format);
    return {};
}

RTResult SaveCaptureFile(const std::filesystem::path& path, const stRTFileHeader& header, CRTCurves& curves) {
    ByteWriter out;
    WriteCaptureBody(out, header, curves);
    return WriteFile(path, out.Str());
}

RTResult LoadCaptureFile(const std::filesystem::path& path, stRTFileHeader& header, CRTCurves& curves) {
    std::string bytes;
    if (auto r = ReadFile(path, bytes); !r) return r;
    ByteReader in(bytes);
    return ReadCaptureBody(in, header, curves);
}

RTResult SaveSelectionFile(const std::filesystem::path& path, const stRTFileHeader& header, const CRTCurves& curves,
                           uint8_t index, uint32_t first, uint32_t end) {
    auto capture = curves.Capture(0, index);
    if (!capture) return RTResult::Fail("there is no such capture");
    // Clamped before the header is written, because the span stands ahead of the values. With 1000
    // values, a request for 1200 to 5000 becomes 1000 to 1000, a span of 0.
    end = std::min(end, capture->Count());
    first = std::min(first, end);
    const uint32_t span = end - first;
    ByteWriter out;
    WriteHeader(out, header, 1, &span);
    if (auto r = curves.SaveSelection(out, index, first, end); !r) return r;
    return WriteFile(path, out.Str());
}

RTResult AppendCaptureFile(const std::filesystem::path& path, CRTCurves& curves) {
    std::string bytes;
    if (auto r = ReadFile(path, bytes); !r) return r;
    ByteReader in(bytes);
    stRTFileHeader ignored;
    // The header must still be parsed, as its length varies with version and plot count and the
    // curve block starts right after it.
    if (auto r = ReadCaptureHeader(in, ignored); !r) return r;
    return curves.AppendFrom(in);
}
