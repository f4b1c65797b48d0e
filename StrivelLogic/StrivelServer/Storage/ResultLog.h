#pragma once

// The result log: every analysed run curve and operator comment, either as
// a row of the weekly CSV log (Logging/20yy_week_ww.csv, UTF-16LE with a
// byte-order mark and CR LF, with its comment file ..._Comments.csv), or as a
// line of the plant's result record file at a path the plant gives.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/CmdBase.h"
#include "StrivelLogic/StrivelServer/Storage/FaultNames.h"

namespace strivel::storage {

inline constexpr std::string_view kResultLogFolder = "Logging";
inline constexpr std::string_view kResultCsvHeader =
    "Machine ID, Date, Part number, Channel, Counter, Pass / Fail, CDA-L, result, %e region 1, %e region 2, "
    "%e region 3, comp r1P, comp r1N, comp r2P, comp r2N, comp r3P, comp r1N, R1 operator, R2 operator, "
    "R3 operator, VR1, VR2, VR3, VR4, Curve Mismatch, CM %e region 1, CM %e region 2, CM %e region 3, "
    "comp r1P, comp r1N, comp r2P, comp r2N, comp r3P, comp r1N, R1 operator, R2 operator, R3 operator, "
    "Sigma, Sigma Limit, R1 - Upper Result, R1 - Lower Result, R2 - Upper Result, R2 - Lower Result, "
    "R3 - Upper Result, R3 - Lower Result, Peak Force, CurveID";
inline constexpr std::string_view kResultCommentHeader = "Channel, Curve ID, Command";
// Records the plant file did not take yet; beyond this the oldest is dropped.
inline constexpr size_t kPendingResultLimit = 10000;

// What a row takes from the channel's records.
struct ResultChannelSettings {
    std::optional<std::string> postAnalysisBody;  // the post-analysis record's body, as stored after its header
    double gain = 1.0;                            // display record doubles 10, 11 and 3
    double offset = 0.0;
    double factor = 1.0;
};

struct ResultLogContext {
    std::filesystem::path dataFolder;
    std::filesystem::path programFolder;  // lang/ for the fault names
    std::function<std::string()> unitName;
    std::function<ResultChannelSettings(uint8_t channel)> channelSettings;
    std::function<int64_t()> now;  // seconds; the system clock when empty
    // Where a record file may lie; empty: the data folder's Logging/ and the
    // mount points of removable drives.
    std::vector<std::filesystem::path> fullPathRoots;
};

// stSaveCurveData: one open result log.
class CResultLog {
public:
    enum Mode : uint8_t { kWeeklyCsv = 0, kRecordFile = 1 };

    // An empty path, or one that names a weekly CSV file, opens the weekly CSV
    // log of this week; any other the result record file there. Null when the
    // CSV file cannot be opened or the record path is refused: a record file
    // must be an absolute path inside the data folder's Logging/ or on a
    // removable drive (the context's roots).
    static std::unique_ptr<CResultLog> Open(const std::string& path, ResultLogContext context);

    ~CResultLog();
    CResultLog(const CResultLog&) = delete;
    CResultLog& operator=(const CResultLog&) = delete;

    // One run curve or comment; other codes write nothing. A record-file line
    // that cannot be written waits in the pending queue.
    void WriteResult(const CmdPtr& cmd);
    // Each pending record tried once, in order.
    void RetryPending();

    Mode LogMode() const { return m_nMode; }
    const std::filesystem::path& Path() const { return m_Path; }
    size_t PendingCount() const { return m_dqPending.size(); }
    const FaultNameTable& FaultNames() const { return m_mapFaultNames; }

    // No writing while set; MODE_REARM clears it.
    bool m_bHold = true;

private:
    explicit CResultLog(ResultLogContext context);

    int64_t Now() const;
    void WriteResultCsvRow(const CCmdBase& cmd);
    void WriteResultRecord(const CmdPtr& cmd);
    std::string FaultText(uint8_t kind, const std::string& text) const;
    void Pend(const CmdPtr& cmd);

    ResultLogContext m_Context;
    Mode m_nMode = kWeeklyCsv;
    std::filesystem::path m_Path;
    std::filesystem::path m_Folder;
    std::array<int64_t, 20> m_nLastCurveTime{};
    std::deque<CmdPtr> m_dqPending;
    bool m_bDropNoted = false;
    FaultNameTable m_mapFaultNames;
    platform::AppendFile m_File;
};

// The weekly file names: "20%y_week_%U.csv" and "20%y_week_%U_Comments.csv".
std::string WeeklyCsvName(int64_t localTime);
std::string WeeklyCommentName(int64_t localTime);
// True for a file named like a weekly CSV log or its comment file, in any folder.
bool NamesWeeklyCsvFile(const std::filesystem::path& path);
// The text in UTF-16LE, "\n" as CR LF.
std::string EncodeCsvText(std::string_view utf8);
// A CSV field, quoted (quotes doubled) only when it holds a comma, quote, CR or LF.
std::string CsvField(std::string_view text);

}  // namespace strivel::storage
