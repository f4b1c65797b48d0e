/*
 * Stores a capture and its playback sequence together as version, capture body and sequence, in
 * that order, which reading must follow exactly. The two file functions only move bytes between
 * disk and memory and leave the layout to WriteProject and ReadProject.
 */
#include "Strivel/LivePlayback/ProjectFile.h"

#include "Platform/AtomicFile.h"

void WriteProject(strivel::ByteWriter& out, CRealTimeData& data, const stRTFileHeader& header,
                  const CObjSequence& sequence) {
    out.U32LE(kProjectVersion);
    data.WriteBody(out, header);
    sequence.Serialize(out);
}

RTResult ReadProject(strivel::ByteReader& in, CRealTimeData& data, stRTFileHeader& header, CObjSequence& sequence) {
    if (!in.U32LE()) return RTResult::Fail("the file is too short for a project file");
    // Everything is parsed into locals first, so a file that fails partway leaves the caller's
    // data, header and sequence as they were.
    auto curves = std::make_shared<CRTCurves>();
    stRTFileHeader h;
    if (auto r = ReadCaptureBody(in, h, *curves); !r) return r;
    CObjSequence read;
    if (auto r = read.Deserialize(in); !r) return r;
    data.Adopt(std::move(curves), h);
    header = h;
    sequence.m_Flags = read.m_Flags;
    // The flags are replaced but the steps are appended: three steps present and two read make
    // five.
    sequence.m_Steps.insert(sequence.m_Steps.end(), read.m_Steps.begin(), read.m_Steps.end());
    return {};
}

RTResult SaveProjectFile(const std::filesystem::path& path, CRealTimeData& data, const stRTFileHeader& header,
                         const CObjSequence& sequence) {
    // The whole project is built in memory before the file is touched.
    strivel::ByteWriter out;
    WriteProject(out, data, header, sequence);
    std::error_code error;
    if (!platform::WriteFileAtomic(path, out.Str(), &error))
        return RTResult::Fail("cannot write " + path.string() + ": " + error.message());
    return {};
}

RTResult LoadProjectFile(const std::filesystem::path& path, CRealTimeData& data, stRTFileHeader& header,
                         CObjSequence& sequence) {
    std::string bytes;
    std::error_code error;
    if (!platform::ReadWholeFile(path, bytes, kRTMaxFileBytes, &error))
        return RTResult::Fail("cannot read " + path.string() + ": " + error.message());
    strivel::ByteReader in(bytes);
    return ReadProject(in, data, header, sequence);
}
