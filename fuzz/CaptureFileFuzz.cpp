// Real-time capture files (.rt3) and the player's CSV import: a body that
// reads is written back and reads again to the same header; a refused body
// leaves the store as it was.

#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    {
        stRTFileHeader header;
        CRTCurves curves;
        strivel::ByteReader in(bytes);
        if (ReadCaptureBody(in, header, curves)) {
            strivel::ByteWriter out;
            WriteCaptureBody(out, header, curves);
            const std::string written = out.Take();
            stRTFileHeader again;
            CRTCurves back;
            strivel::ByteReader reread(written);
            fuzzcheck::Require(bool(ReadCaptureBody(reread, again, back)), "CaptureFileFuzz",
                               "a body written from a read one does not read");
            fuzzcheck::Require(again.m_nUnitMode == header.m_nUnitMode && again.m_nSampleRate == header.m_nSampleRate,
                               "CaptureFileFuzz", "a body written back reads another header");
        } else {
            fuzzcheck::Require(curves.Empty(), "CaptureFileFuzz", "a refused body changed the store");
        }
    }
    {
        stRTFileHeader header;
        strivel::ByteReader in(bytes);
        (void)ReadCaptureHeader(in, header);
    }
    {
        CRTCurves curves;
        strivel::ByteReader in(bytes);
        (void)curves.AppendFrom(in);
    }
    {
        CRTCurves curves;
        (void)curves.ImportCsv(bytes);
    }
    return 0;
}
