#pragma once

// The log sets that the logic keeps open while it runs: the daily automatic
// set, the manual set an operator opens and closes, and the capability-study
// set. Every command of the copy queue is recorded into them by Record; all
// of it runs on the command loop's thread.
//
// Files of a set N in folder F: F/N.set, the index; F/<time>.sav, the data
// files of length-prefixed records; F/N.lgc, the comments; F/N.ct<ch>, the
// wire-data lines.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/CmdBase.h"
#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"
#include "StrivelLogic/StrivelServer/Storage/LogSetFileWriter.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"

namespace strivel::storage {

inline constexpr int kLogChannels = 20;
// Day slots: slot 0 for the units that judge every channel together, else one per channel.
inline constexpr int kDaySlots = kLogChannels;
inline constexpr int kLogSetFormatVersion = 5;
inline constexpr int32_t kAutoDataFileCurves = 250;   // then the next data file begins
inline constexpr int32_t kUserDataFileCurves = 50;
inline constexpr uint16_t kUserSetCurveLimit = 2500;  // the set counter starts at 1
inline constexpr uint8_t kWireDataLogFlag = 13;
inline constexpr std::string_view kCapStudyIndexName = "CapStudyLogFile.set";

// What the log sets read of the logic object, and the few things they ask of it.
class LogSetHost {
public:
    struct RunCurve {
        uint32_t number = 0;       // the sum of its three counters
        uint32_t channelWord = 0;  // the channel's running curve count
    };

    virtual ~LogSetHost() = default;
    virtual uint8_t SourceMode() const = 0;
    virtual uint8_t UnitMode() const = 0;
    virtual std::string ServerVersionText() const = 0;
    virtual std::string UnitName() const = 0;
    // The channel's last run curve, when it has one.
    virtual std::optional<RunCurve> LastRunCurve(uint8_t channel) const = 0;
    virtual int32_t RefCount(int group) const = 0;
    virtual int ChannelCount() const = 0;
    virtual bool MultiReference() const = 0;
    // The day of the year (0 to 365) that the analyzer stamped for a day slot (a channel).
    virtual uint16_t CurveDay(int slot) const = 0;
    // The configuration snapshot at the start of every data file.
    virtual void WriteConfigSnapshot(platform::AppendFile& dataFile, bool withLearnCurves, bool withRunCurves) = 0;
    virtual void PostMode(uint8_t mode, uint8_t channel) = 0;
    // "Logging" = 0 and "LogName" = "" in the logic settings, saved at once.
    virtual void ResetLoggingSettings() = 0;
    // The command loop's wire-data record of the channel, or null.
    virtual WireDataRecord* WireData(uint8_t channel) = 0;
};

class CLogSets {
public:
    // Full paths from the local link may name a manual set only below these
    // folders; empty: the manual-log folder and the mount points of removable drives.
    CLogSets(LogSetHost& host, CLogHousekeeping& disk, std::vector<std::filesystem::path> fullPathRoots = {});
    ~CLogSets();

    // The data file <ctime text with '-' for ':'>.sav in `folder` (made when
    // missing); its name without extension, empty on failure.
    std::string CreateLogDataFile(const std::filesystem::path& folder, platform::AppendFile& file, int64_t time);

    bool OpenAutoLogSet(bool newDataFileOnly, bool numbered);
    void CloseAutoLogSet(bool dataFileOnly);
    // `name`: a bare set name below the manual-log folder, or with fullPath an
    // absolute path below one of the full-path roots; anything else is refused.
    bool OpenUserLogSet(bool newDataFileOnly, bool fullPath, std::string name);
    void CloseUserLogSet(bool dataFileOnly, bool keepSettings);

    // The 255-byte comment field of CMD_LOG_COMMENT into the comment file of
    // the automatic and the manual set.
    void AppendLogComment(std::span<const uint8_t> field);

    void OpenCapStudyLogSet();
    void CloseCapStudyLogSet();
    // GEN_CAPSTUDY_SETUP; nothing when the study is not open.
    void SetCapStudy(uint8_t curvesToRecord, uint8_t channel);
    // MODE_PART_ERROR from a client: the held-back study curve is dropped unlogged.
    void DropCapStudyCurve();
    bool CapStudyOpen() const { return m_pCapStudyLog != nullptr; }

    // One command of the copy queue, after the result log has seen it.
    void Record(const CmdPtr& cmd);

    // The unit's shutdown: the study set closed and packed, the automatic data
    // file closed, the manual set closed with its settings kept.
    void Shutdown();

    // The command's serialised form as one record of a data file.
    static bool LogCommandRecord(platform::AppendFile& file, const CCmdBase& cmd);

    bool AutoSetActive() const { return m_Auto.active; }
    bool UserSetActive() const { return m_User.active; }
    const std::string& UserSetName() const { return m_User.name; }
    // The index paths of the open writers, for the housekeeping thread; empty when none.
    std::filesystem::path AutoIndexPath() const;
    std::filesystem::path UserIndexPath() const;

private:
    struct AutoSet {
        bool active = false;
        platform::AppendFile dataFile;
        int32_t recordCount = 0;
        std::shared_ptr<CLogSetFileWriter> writer;
        std::array<uint16_t, kDaySlots> days{};  // 0xFFFF: unset; filled by the constructor
    };
    struct UserSet {
        bool active = false;
        platform::AppendFile dataFile;
        int32_t recordCount = 0;
        uint16_t curveCount = 0;
        std::shared_ptr<CLogSetFileWriter> writer;
        std::filesystem::path folder;
        std::string name;
    };
    struct CapStudyLog {
        platform::AppendFile dataFile;
        CmdPtr held;
        uint32_t heldNumber = 0;
        std::shared_ptr<CLogSetFileWriter> writer;
        uint8_t curvesToRecord = 0;
        uint8_t channel = 0;
        std::filesystem::path indexPath;
    };
    // A run curve as the recording reads it.
    struct RunCurveFields {
        uint8_t channel = 0;
        std::array<int32_t, 3> counters{};
        uint32_t number = 0;
        uint32_t channelWord = 0;
    };

    static std::optional<RunCurveFields> ReadRunCurve(const CCmdBase& cmd);
    std::string HeaderLine() const;
    void WriteStartCounters(CLogSetFileWriter& writer, bool manual);
    bool OpenUserSetDisk(const std::filesystem::path& folder);
    void RecordCapStudy(const CmdPtr& cmd);
    void RecordRunCurve(const CCmdBase& cmd, const RunCurveFields& curve);
    void LogRunCurve(platform::AppendFile& file, CLogSetFileWriter* writer, const CCmdBase& cmd,
                     const RunCurveFields& curve);
    void WriteLearnEntry(CLogSetFileWriter* writer, const CCmdBase& cmd);
    bool AcceptFullPath(const std::filesystem::path& path) const;
    void PublishIndexPaths();

    LogSetHost& m_Host;
    CLogHousekeeping& m_Disk;
    std::vector<std::filesystem::path> m_FullPathRoots;
    AutoSet m_Auto;
    UserSet m_User;
    std::unique_ptr<CapStudyLog> m_pCapStudyLog;
    // The counters of each channel's last logged run curve; -1 matches none.
    std::array<std::array<int32_t, 3>, kLogChannels> m_nLastCounters;

    mutable std::mutex m_PathLock;  // the housekeeping thread reads these two
    std::filesystem::path m_AutoIndexPath;
    std::filesystem::path m_UserIndexPath;
};

}  // namespace strivel::storage
