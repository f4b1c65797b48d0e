#pragma once

// The player's project file (.lvpb): u32 version 1, a capture file body
// (header, plot spans, curve block), then the sequence block.

#include <filesystem>

#include "Strivel/LivePlayback/Sequence.h"
#include "Strivel/RealTimeCapture/RealTimeData.h"

inline constexpr uint32_t kProjectVersion = 1;
inline constexpr const char* kProjectFilter = "Live Playback File (*.lvpb)";

void WriteProject(strivel::ByteWriter& out, CRealTimeData& data, const stRTFileHeader& header,
                  const CObjSequence& sequence);
// Reads the whole project first; only then do the captures replace the
// store's, the header and spans take the file's, and the steps follow those
// held. A damaged file is refused with the reason and changes nothing.
RTResult ReadProject(strivel::ByteReader& in, CRealTimeData& data, stRTFileHeader& header, CObjSequence& sequence);

RTResult SaveProjectFile(const std::filesystem::path& path, CRealTimeData& data, const stRTFileHeader& header,
                         const CObjSequence& sequence);
RTResult LoadProjectFile(const std::filesystem::path& path, CRealTimeData& data, stRTFileHeader& header,
                         CObjSequence& sequence);
