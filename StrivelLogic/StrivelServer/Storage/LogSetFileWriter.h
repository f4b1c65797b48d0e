#pragma once

// The writer of one open log set: its index (.set), a text file whose lines
// name the set's data files followed by the counters of the curves in them,
// and its wire-data file (.ct and a channel number).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "Platform/AtomicFile.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"

class CLogSetFileWriter {
public:
    static constexpr int kChannels = 20;

    // Opens the index for appending; a failure leaves the set without index lines.
    explicit CLogSetFileWriter(std::filesystem::path indexPath);
    virtual ~CLogSetFileWriter();
    CLogSetFileWriter(const CLogSetFileWriter&) = delete;
    CLogSetFileWriter& operator=(const CLogSetFileWriter&) = delete;

    // Appends the text ("\n" stored as CR LF) and forgets the remembered run
    // numbers, so a new data-file line repeats its channels' counters.
    bool WriteText(std::string_view text);
    // ",<ch>-<number>" for a run curve, once per number in a row per channel;
    // ",L<ch>-<number>" for a learn curve, always.
    bool WriteCounter(uint8_t channel, int32_t number, bool learn);
    // "<ch>-<number>-<text>" into the set's one wire-data file, named after the
    // channel of the first record written.
    bool WriteWireData(const strivel::storage::WireDataRecord& record);

    const std::filesystem::path& IndexPath() const { return m_IndexPath; }
    bool IsOpen() const { return m_Index.IsOpen(); }

private:
    std::filesystem::path m_IndexPath;
    platform::AppendFile m_Index;
    platform::AppendFile m_WireData;
    int32_t m_nLastNumber[kChannels];
};
