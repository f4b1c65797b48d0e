/*
 * Appends text to the index and the wire-data file of one log set. The index grows along its last
 * line: WriteText puts down a data-file name and WriteCounter hangs entries onto it, as in
 * name.sav,0-7,1-9. The remembered numbers link the two, for WriteText clears them and
 * WriteCounter skips repeats by them.
 */
#include "StrivelLogic/StrivelServer/Storage/LogSetFileWriter.h"

#include <algorithm>
#include <string>

#include "Platform/Trace.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

using namespace strivel::storage;

namespace {

bool Append(platform::AppendFile& file, std::string_view text, const std::filesystem::path& path) {
    std::error_code ec;
    if (file.Append(ToCrLf(text), &ec)) return true;
    platform::DebugTrace("Storage: cannot write " + path.string() + ": " + ec.message());
    return false;
}

}  // namespace

CLogSetFileWriter::CLogSetFileWriter(std::filesystem::path indexPath) : m_IndexPath(std::move(indexPath)) {
    std::fill(std::begin(m_nLastNumber), std::end(m_nLastNumber), -1);
    std::error_code ec;
    // A failed open is only traced; WriteText and WriteCounter then return false.
    if (!m_Index.Open(m_IndexPath, &ec))
        platform::DebugTrace("Storage: cannot open the log-set index " + m_IndexPath.string() + ": " + ec.message());
}

CLogSetFileWriter::~CLogSetFileWriter() = default;

bool CLogSetFileWriter::WriteText(std::string_view text) {
    if (!m_Index.IsOpen()) return false;
    std::fill(std::begin(m_nLastNumber), std::end(m_nLastNumber), -1);
    return Append(m_Index, text, m_IndexPath);
}

bool CLogSetFileWriter::WriteCounter(uint8_t channel, int32_t number, bool learn) {
    if (!m_Index.IsOpen()) return false;
    if (!learn) {
        // Number 7 twice running on channel 0 gives one ",0-7". A channel of 20 or more has no
        // slot and is written without this test.
        if (channel < kChannels) {
            if (m_nLastNumber[channel] == number) return true;
            m_nLastNumber[channel] = number;
        }
        return Append(m_Index, Format(",%d-%d", channel, number), m_IndexPath);
    }
    return Append(m_Index, Format(",L%d-%d", channel, number), m_IndexPath);
}

bool CLogSetFileWriter::WriteWireData(const WireDataRecord& record) {
    if (!m_WireData.IsOpen()) {
        // For day.set and a first record of channel 4 this gives day.ct4; records of other
        // channels join that file while it is open.
        const auto path = ReplaceEnding(m_IndexPath, 3, "ct" + std::to_string(record.channel));
        std::error_code ec;
        if (!m_WireData.Open(path, &ec)) {
            platform::DebugTrace("Storage: cannot open " + path.string() + ": " + ec.message());
            return false;
        }
    }
    return Append(m_WireData, Format("%d-%d-%s", record.channel, int32_t(record.number), record.text.c_str()),
                  m_IndexPath);
}
