#pragma once

// The records mode: every data file read record by record; configuration
// records set the state of the export, every run curve (and, with points,
// every marked learn curve) becomes one CSV row, after a new column line
// whenever the layout of the rows changes. Every row has as many cells as the
// column line above it.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/LogDump/NumberText.h"
#include "Strivel/LogDump/RunContext.h"

namespace logdump {

// Analysis types of a column line.
enum AnalysisType : int {
    kNoAnalysis = 0,
    kZonePeak = 2,        // three regions, the third judged by its peak
    kZone = 3,
    kThreshold = 4,       // machine types 11 and 12
    kSignaturePeak = 5,
    kSignature = 6,
};

class RecordRows {
public:
    RecordRows(const std::string& csvPath, const std::string& header, RunContext& context);

    // Unit type 2: true once the two channel groups have error-class lists
    // that differ, and from then on two files are written.
    bool ScanForTwoFiles(const DataFile& file);
    void AddDataFile(const DataFile& file, ProgressSink& progress);
    // Writes the files; empty, or the first write error.
    std::string Finish();

    // The error-class column names of a part profile options record.
    static std::string ErrorClassNames(std::string_view record);

private:
    // Bytes a file's text may hold before they go to disk.
    static constexpr size_t kFlushBytes = size_t(4) << 20;
    struct OutFile {
        explicit OutFile(std::string p) : path(std::move(p)) {}
        std::string path;
        TextBuffer text{kFlushBytes + (size_t(1) << 20)};  // what is not written yet; a row fits in the rest
        int storedType = kNoAnalysis;
        int storedFlags = -1;
        bool classChanged = false;
        std::shared_ptr<platform::AtomicFileWriter> writer;  // opened with the first bytes written
        std::string error;
    };
    // Hands the file's text to its writer (which writes the header first).
    void Flush(OutFile& file);
    struct Wire {
        int flags = 0;
        int side = 0;
        std::vector<std::string> fields;
    };

    void ResetForDataFile();
    void OnPostAnalysis(std::string_view data);
    void OnDisplay(std::string_view data);
    void OnPartProfileOptions(std::string_view data);
    void OnPartProfileData(std::string_view data);
    void OnCurve(std::string_view record, bool learn, ProgressSink& progress);

    int EffectiveType(int channel) const;
    Wire WireFor(int channel, int32_t curveNumber);
    std::string ColumnLine(int type, const Wire& wire, const std::string& classNames) const;
    std::string CommentValue(int channel, int32_t curveNumber) const;
    std::string WireCells(const Wire& wire) const;
    std::string ClassCells(size_t file) const;
    double Scaled(int channel, double value) const;

    RunContext& m_Context;
    std::vector<OutFile> m_Files;
    std::string m_strHeader;
    std::string m_strCsvPath;
    std::string m_strMachineId;
    std::optional<CObjConfigPostAnalysis> m_CurrentAnalysis;
    std::array<std::string, 3> m_GroupClassNames;
    std::array<std::string, 3> m_ScanClassNames;
    int32_t m_nRecordId = 1;

    // Reset at the start of every data file.
    std::array<int, kChannels> m_nAnalysisType{};
    std::array<double, kChannels> m_dScale{}, m_dGain{}, m_dOffset{};
    std::string m_strClassValues;
    double m_dLearnPeak = 0;
};

}  // namespace logdump
