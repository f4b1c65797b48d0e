/*
 * Writes the unit's commands into up to three log sets at once: an automatic one, a manual one and
 * a capability study. Record is the entry: it feeds the study first, opens the automatic set on
 * demand, then sends run curves through ReadRunCurve and RecordRunCurve and other commands
 * straight to the data files. A set pairs a data file with an index writer, and the automatic and
 * manual sets move on to new data files under the same index as they grow. PublishIndexPaths has
 * to follow a change of either writer, so that readers of the paths see which sets are open.
 */
#include "StrivelLogic/StrivelServer/Storage/LogSets.h"

#include <algorithm>
#include <system_error>

#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Storage/Compression.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

// Run-curve data: byte 0 channel + 1, three 24-bit counters from byte 6, the channel word at 118.
constexpr size_t kCurveCountersAt = 6;
// The counters start at byte 6 and take three times 3 bytes, so 15 bytes are the least that hold
// them.
constexpr size_t kShortestLoggedCurve = 15;
constexpr size_t kChannelWordAt = 118;
constexpr size_t kCapStudyCountAt = 135;

void Trace(const std::string& text) { platform::DebugTrace("Storage: " + text); }

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string DateName(int64_t time) {
    const std::tm day = platform::LocalCalendar(time);
    return Format("%d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

CLogSets::CLogSets(LogSetHost& host, CLogHousekeeping& disk, std::vector<fs::path> fullPathRoots)
    : m_Host(host), m_Disk(disk), m_FullPathRoots(std::move(fullPathRoots)) {
    if (m_FullPathRoots.empty()) {
        m_FullPathRoots = RemovableDriveRoots();
        m_FullPathRoots.insert(m_FullPathRoots.begin(), m_Disk.UserLogFolder());
    }
    // Counters are unsigned 24-bit values, so -1 makes the first curve of a channel differ from
    // what is stored. 0xFFFF likewise marks a slot whose day is not known yet.
    for (auto& counters : m_nLastCounters) counters.fill(-1);
    m_Auto.days.fill(0xFFFF);
}

CLogSets::~CLogSets() = default;

bool CLogSets::LogCommandRecord(platform::AppendFile& file, const CCmdBase& cmd) {
    if (!file.IsOpen()) return false;
    std::error_code ec;
    if (AppendRecordToFile(file, cmd.Serialize(), &ec)) return true;
    Trace("cannot write a log record: " + ec.message());
    return false;
}

std::string CLogSets::CreateLogDataFile(const fs::path& folder, platform::AppendFile& file, int64_t time) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
        Trace("\nError creating folder.");
        return {};
    }
    std::string name = platform::CtimeText(time);
    // Windows allows no colon in a file name, so 12:05:09 becomes 12-05-09. Two calls within one
    // second give the same name.
    std::replace(name.begin(), name.end(), ':', '-');
    if (!file.Open(folder / (name + ".sav"), &ec)) {
        Trace("cannot open the log data file " + (folder / name).string() + ".sav: " + ec.message());
        return {};
    }
    return name;
}

std::string CLogSets::HeaderLine() const {
    return Format("%d, %s, %d, %s\n", kLogSetFormatVersion, m_Host.ServerVersionText().c_str(), m_Host.UnitMode(),
                  m_Host.UnitName().c_str());
}

void CLogSets::WriteStartCounters(CLogSetFileWriter& writer, bool manual) {
    const uint8_t unitMode = m_Host.UnitMode();
    // In mode 20 the groups start at channels 0 and 1: counts of 1 and 2 visit channel 0, then 1
    // and 2. Where the ranges overlap, WriteCounter drops the repeated number.
    const int groups = unitMode == 20 ? 2 : 1;
    for (int g = 0; g < groups; ++g) {
        const bool byReferences = unitMode > 9 || (manual && unitMode == 1 && m_Host.MultiReference());
        const int count = byReferences ? m_Host.RefCount(g) : m_Host.ChannelCount();
        for (int c = g; c < g + count && c < kLogChannels; ++c) {
            if (auto curve = m_Host.LastRunCurve(uint8_t(c)))
                writer.WriteCounter(uint8_t(c), int32_t(curve->number), false);
        }
    }
}

// With newDataFileOnly this adds a data file to the open set; otherwise it also chooses and opens
// an index. A false result leaves m_Auto.active as it was, so RecordRunCurve clears it itself.
bool CLogSets::OpenAutoLogSet(bool newDataFileOnly, bool numbered) {
    if (m_Host.SourceMode() == 1) return false;
    const fs::path folder = m_Disk.AutoLogFolder();
    if (m_Disk.IsDiskLow(folder)) {
        m_Host.PostMode(MODE_DISK_LOW, 0);
        return false;
    }
    const int64_t t = m_Disk.Now();
    const std::string name = CreateLogDataFile(folder, m_Auto.dataFile, t);
    if (name.empty()) return false;
    m_Auto.recordCount = m_Host.LastRunCurve(0) ? 1 : 0;
    m_Host.WriteConfigSnapshot(m_Auto.dataFile, !newDataFileOnly, !newDataFileOnly);

    if (newDataFileOnly) {
        // The line break leads because counters are appended to the previous line without one.
        if (m_Auto.writer) m_Auto.writer->WriteText("\n" + name + ".sav");
        m_Disk.TrimLogFolder(kTrimAtNewDataFileLow, kTrimAtNewDataFileHigh);
        return true;
    }

    const std::string day = DateName(t);
    auto taken = [&](const std::string& set) {
        return Exists(folder / (set + ".set")) || Exists(folder / (set + ".sez"));
    };
    std::string setName = day;
    bool newSet;
    // A day whose set is already packed goes on under a number, and its archive is left alone.
    // With day.set or day.sez taken, the loop tries day-1, then day-2; with neither taken, even a
    // numbered call gets the plain day.
    if (numbered || (!Exists(folder / (day + ".set")) && Exists(folder / (day + ".sez")))) {
        for (int k = 1; taken(setName); ++k) setName = day + "-" + std::to_string(k);
        newSet = true;
    } else {
        newSet = !Exists(folder / (day + ".set"));
    }

    m_Auto.writer = std::make_shared<CLogSetFileWriter>(folder / (setName + ".set"));
    PublishIndexPaths();
    if (newSet) {
        m_Auto.writer->WriteText(HeaderLine() + name + ".sav");
        WriteStartCounters(*m_Auto.writer, false);
    } else {
        m_Auto.writer->WriteText("\n" + name + ".sav");
    }
    m_Auto.active = true;
    return true;
}

// A data-file close keeps the writer, so OpenAutoLogSet can add the next name to the same index.
void CLogSets::CloseAutoLogSet(bool dataFileOnly) {
    if (!dataFileOnly) {
        m_Auto.writer.reset();
        m_Auto.active = false;
        PublishIndexPaths();
    }
    m_Auto.dataFile.Close();
}

bool CLogSets::AcceptFullPath(const fs::path& path) const { return IsAcceptedFullPath(path, m_FullPathRoots); }

// A low drive brings more than a refusal: the manual set in progress is closed whole and the
// logging settings are reset.
bool CLogSets::OpenUserSetDisk(const fs::path& folder) {
    if (!m_Disk.IsDiskLow(folder)) return true;
    m_Host.PostMode(MODE_DISK_LOW, 0);
    CloseUserLogSet(false, false);
    return false;
}

bool CLogSets::OpenUserLogSet(bool newDataFileOnly, bool fullPath, std::string name) {
    // A further data file belongs to the set in hand, so folder and name come from m_User and the
    // name argument is ignored.
    fs::path folder = newDataFileOnly ? m_User.folder : m_Disk.UserLogFolder();
    std::string setName = m_User.name;
    bool exists = true;
    if (!newDataFileOnly) {
        // A client's name is a path only from the local link and only below the allowed roots.
        if (fullPath ? !AcceptFullPath(name) : !(name.empty() || IsSingleComponent(name))) {
            Trace("refused log-set name '" + name + "'");
            return false;
        }
        m_User.curveCount = 1;
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (fullPath && !OpenUserSetDisk(folder)) return false;
        fs::path path = fullPath ? fs::path(name) : folder / name;
        std::string file = path.filename().string();
        // "run" becomes run.set, while run.sez stays. Either form finds a set that exists loose or
        // packed, and cutting four characters then gives "run". If none exists, run.sez keeps its
        // ending and the index becomes run.sez.set.
        if (!EndsWith(file, ".set") && !EndsWith(file, ".sez")) file += ".set";
        exists = Exists(path.parent_path() / file) ||
                 Exists(path.parent_path() / ReplaceEnding(file, 4, ".sez").filename());
        folder = path.parent_path();
        if (exists) setName = file.substr(0, file.size() - 4);
        else setName = EndsWith(file, ".set") ? file.substr(0, file.size() - 4) : file;
    }
    // Tests the drive of the target folder, which for a full path can differ from the user log
    // folder tested above.
    if (!OpenUserSetDisk(folder)) return false;
    if (!newDataFileOnly) {
        m_User.folder = folder;
        m_User.dataFile.Close();
    }

    const std::string dataName = CreateLogDataFile(folder, m_User.dataFile, m_Disk.Now());
    if (dataName.empty()) return false;
    m_User.recordCount = m_Host.LastRunCurve(0) ? 1 : 0;
    m_Host.WriteConfigSnapshot(m_User.dataFile, !newDataFileOnly, !newDataFileOnly);
    if (newDataFileOnly) {
        if (m_User.writer) m_User.writer->WriteText("\n" + dataName + ".sav");
        return true;
    }

    const fs::path index = folder / (setName + ".set");
    const fs::path archive = folder / (setName + ".sez");
    // A packed set is unpacked before the writer opens, since the new lines belong at the end of
    // its old index. If a loose index exists as well, that one is used and the archive stays.
    if ((exists || fullPath) && !Exists(index) && Exists(archive)) {
        auto session = CompressionSession::Open(m_Disk.PackerModule());
        if (!session) return false;
        // A set that cannot be unpacked whole is not continued beside its archive.
        if (!session->Library().ExtractArchive(archive.string(), folder.string())) {
            Trace("cannot unpack " + archive.string());
            // No index names the data file made above yet, so it is closed and removed again.
            m_User.dataFile.Close();
            std::error_code ec;
            fs::remove(folder / (dataName + ".sav"), ec);
            return false;
        }
        std::error_code ec;
        if (Exists(index)) fs::remove(archive, ec);
    }

    m_User.writer = std::make_shared<CLogSetFileWriter>(index);
    m_User.name = setName;
    PublishIndexPaths();
    m_User.writer->WriteText((exists ? std::string("\n") : HeaderLine()) + dataName + ".sav");
    WriteStartCounters(*m_User.writer, true);
    for (int c = 0; c < kLogChannels; ++c) {
        WireDataRecord* record = m_Host.WireData(uint8_t(c));
        auto curve = m_Host.LastRunCurve(uint8_t(c));
        if (!record || !curve) continue;
        // Number and flag are set in the host's own record, not in a copy. The first channel with
        // both a record and a curve names the set's wire-data file.
        record->number = curve->channelWord;
        record->flag = kWireDataLogFlag;
        m_User.writer->WriteWireData(*record);
    }
    m_User.active = true;
    return true;
}

void CLogSets::CloseUserLogSet(bool dataFileOnly, bool keepSettings) {
    if (!dataFileOnly && !keepSettings) m_Host.ResetLoggingSettings();
    // Taken before the writer is released, since the packing below needs the path.
    const fs::path index = m_User.writer ? m_User.writer->IndexPath() : fs::path();
    if (!dataFileOnly) {
        m_User.writer.reset();
        m_User.active = false;
        PublishIndexPaths();
    }
    m_User.dataFile.Close();
    if (dataFileOnly) return;
    m_Disk.m_bCompressUserLogs = true;
    // In source mode 1 the set is packed at once, within this call; otherwise the flag leaves it
    // to a housekeeping pass. The data file is closed by now, as packing reads and deletes it.
    if (m_Host.SourceMode() == 1 && !index.empty()) m_Disk.CompressLogSet(true, index);
}

void CLogSets::AppendLogComment(std::span<const uint8_t> field) {
    const WireDataRecord comment = WireDataRecord::FromBytes(field);
    const std::string entry = Format("%d-%d-%d-%s,", comment.channel, int32_t(comment.number), comment.flag,
                                     comment.text.c_str());
    // Each set with a writer gets the comment in a file beside its index: day.set leads to
    // day.lgc. Channel 2, number 15 and flag 6 are stored as 2-15-6-, then the text and a comma.
    for (const auto* writer : {m_Auto.writer.get(), m_User.writer.get()}) {
        if (!writer) continue;
        platform::AppendFile file;
        std::error_code ec;
        const fs::path path = ReplaceEnding(writer->IndexPath(), 3, "lgc");
        if (!file.Open(path, &ec) || !file.Append(ToCrLf(entry), &ec))
            Trace("cannot write the comment file " + path.string() + ": " + ec.message());
    }
}

void CLogSets::OpenCapStudyLogSet() {
    if (!m_pCapStudyLog) m_pCapStudyLog = std::make_unique<CapStudyLog>();
    else m_pCapStudyLog->dataFile.Close();
    CapStudyLog& study = *m_pCapStudyLog;
    study.held.reset();
    study.writer.reset();
    const fs::path folder = m_Disk.UserLogFolder();
    study.indexPath = folder / kCapStudyIndexName;
    const std::string name = CreateLogDataFile(folder, study.dataFile, m_Disk.Now());
    if (name.empty()) return;  // the study records nothing until it is opened again
    m_Host.WriteConfigSnapshot(study.dataFile, true, false);
    std::error_code ec;
    // The index name is fixed, so an old index has to go first or the appending writer would
    // continue it.
    fs::remove(study.indexPath, ec);
    study.writer = std::make_shared<CLogSetFileWriter>(study.indexPath);
    study.writer->WriteText(HeaderLine() + name + ".sav");
}

void CLogSets::CloseCapStudyLogSet() {
    if (!m_pCapStudyLog) return;
    CapStudyLog& study = *m_pCapStudyLog;
    // The last accepted curve is still held here and would be lost without this write.
    if (study.held) {
        LogCommandRecord(study.dataFile, *study.held);
        if (study.writer) study.writer->WriteCounter(study.channel, int32_t(study.heldNumber), false);
        study.held.reset();
    }
    study.writer.reset();
    study.dataFile.Close();
    m_Disk.CompressLogSet(true, study.indexPath);
    m_pCapStudyLog.reset();
}

void CLogSets::SetCapStudy(uint8_t curvesToRecord, uint8_t channel) {
    if (!m_pCapStudyLog) return;
    m_pCapStudyLog->curvesToRecord = curvesToRecord;
    m_pCapStudyLog->channel = channel;
}

void CLogSets::DropCapStudyCurve() {
    if (m_pCapStudyLog) m_pCapStudyLog->held.reset();
}

std::optional<CLogSets::RunCurveFields> CLogSets::ReadRunCurve(const CCmdBase& cmd) {
    if (cmd.Code() != CMD_RUN_CURVE || cmd.m_nLength < kShortestLoggedCurve) return std::nullopt;
    ByteReader in(cmd.PayloadView());
    RunCurveFields curve;
    // A byte of 1 means channel 0; a byte of 0 wraps to 255, which RecordRunCurve rejects. The
    // unchecked reads rely on the length test above.
    curve.channel = uint8_t(*in.U8() - 1);
    in.Skip(kCurveCountersAt - 1);
    for (auto& counter : curve.counters) counter = int32_t(*in.U24BE());
    // Three full 24-bit counters add up to 50,331,645, which fits the int32_t of the index
    // entries.
    curve.number = uint32_t(curve.counters[0]) + uint32_t(curve.counters[1]) + uint32_t(curve.counters[2]);
    // A curve too short to carry its channel word logs 0 for it.
    if (cmd.m_nLength >= kChannelWordAt + 4) {
        ByteReader word(cmd.PayloadView().substr(kChannelWordAt));
        curve.channelWord = *word.U32LE();
    }
    return curve;
}

void CLogSets::WriteLearnEntry(CLogSetFileWriter* writer, const CCmdBase& cmd) {
    if (!writer || cmd.Code() != CMD_LEARN_CURVE || cmd.m_nLength == 0) return;
    const uint8_t channel = uint8_t(cmd.m_pData[0] - 1);
    if (channel >= kLogChannels) return;
    // A learn curve is counted while its channel has had no run curve yet.
    if (!m_Host.LastRunCurve(channel)) writer->WriteCounter(channel, 0, true);
}

// Works one curve behind, so the newest can still be withdrawn. Curve A is held; when B arrives, A
// is written and B is held; DropCapStudyCurve would then discard B, while CloseCapStudyLogSet
// would write it. A study must exist, which Record checks.
void CLogSets::RecordCapStudy(const CmdPtr& cmd) {
    CapStudyLog& study = *m_pCapStudyLog;
    if (cmd->Code() == CMD_RUN_CURVE) {
        auto curve = ReadRunCurve(*cmd);
        if (!curve || study.curvesToRecord == 0 || curve->channel != study.channel) return;
        // This changes the command itself, so the automatic and manual sets, which Record serves
        // afterwards, get the altered byte too.
        if (cmd->m_nLength > kCapStudyCountAt + 4) cmd->m_pData[kCapStudyCountAt] = study.curvesToRecord;
        if (study.held) {
            LogCommandRecord(study.dataFile, *study.held);
            if (study.writer) study.writer->WriteCounter(study.channel, int32_t(study.heldNumber), false);
        }
        study.held = cmd;
        study.heldNumber = curve->number;
        return;
    }
    // Commands without a payload or for the studied channel are written at once, so they land
    // ahead of a curve still held.
    if (cmd->m_nLength == 0 || uint8_t(cmd->m_pData[0] - 1) == study.channel) {
        LogCommandRecord(study.dataFile, *cmd);
        WriteLearnEntry(study.writer.get(), *cmd);
    }
}

void CLogSets::LogRunCurve(platform::AppendFile& file, CLogSetFileWriter* writer, const CCmdBase& cmd,
                           const RunCurveFields& curve) {
    LogCommandRecord(file, cmd);
    if (!writer) return;
    writer->WriteCounter(curve.channel, int32_t(curve.number), false);
    if (WireDataRecord* record = m_Host.WireData(curve.channel)) {
        record->number = curve.channelWord;
        record->flag = kWireDataLogFlag;
        writer->WriteWireData(*record);
    }
}

void CLogSets::RecordRunCurve(const CCmdBase& cmd, const RunCurveFields& curve) {
    if (curve.channel >= kLogChannels) return;  // byte 0 outside 1 to 20 names no channel
    auto& last = m_nLastCounters[curve.channel];
    // All three counters must match. After 5, 2, 0 a second 5, 2, 0 is dropped, while 4, 3, 0 is
    // recorded; its sum is 7 again, so WriteCounter adds no second entry on the same index line.
    if (last == curve.counters) return;  // the same curve again: logged once
    last = curve.counters;

    if (m_Auto.active) {
        ++m_Auto.recordCount;
        const uint8_t unitMode = m_Host.UnitMode();
        const int slot = (unitMode == 1 || unitMode == 10 || unitMode == 21) ? 0 : curve.channel;
        {
            const uint16_t day = m_Host.CurveDay(slot);
            if (day != m_Auto.days[size_t(slot)]) {
                // The first day seen in a slot is just remembered. A later change closes the data
                // file and asks for a numbered set; the count then restarts at 1, because the
                // present curve goes into the new file.
                if (m_Auto.days[size_t(slot)] == 0xFFFF) {
                    m_Auto.days[size_t(slot)] = day;
                } else {
                    CloseAutoLogSet(true);
                    if (OpenAutoLogSet(false, true)) {
                        m_Auto.recordCount = 1;
                        m_Auto.days[size_t(slot)] = day;
                    } else {
                        m_Auto.active = false;
                    }
                    m_Disk.m_bCompressAutoLogs = true;
                }
            }
        }
        // Tested before writing, so the curve that exceeds the limit goes into the new data file.
        if (m_Auto.active && m_Auto.recordCount > kAutoDataFileCurves) {
            CloseAutoLogSet(true);
            if (!OpenAutoLogSet(true, false)) m_Auto.active = false;
        }
        if (m_Auto.active) LogRunCurve(m_Auto.dataFile, m_Auto.writer.get(), cmd, curve);
    }

    if (m_User.active) {
        ++m_User.recordCount;
        ++m_User.curveCount;
        bool logged = true;
        if (m_User.recordCount > kUserDataFileCurves) {
            CloseUserLogSet(true, false);
            if (!OpenUserLogSet(true, false, {})) {
                m_User.active = false;
                logged = false;
            }
        }
        if (logged) LogRunCurve(m_User.dataFile, m_User.writer.get(), cmd, curve);
        // Tested after writing, so the curve that reaches the limit is still handed to the set.
        // curveCount starts at 1, so a limit of L closes the set at curve L-1.
        if (m_User.active && m_User.curveCount >= kUserSetCurveLimit) {
            CloseUserLogSet(false, false);
            m_Host.PostMode(MODE_LOG_FULL, 0);
        }
    }
}

void CLogSets::Record(const CmdPtr& cmd) {
    if (!cmd) return;
    if (m_pCapStudyLog) RecordCapStudy(cmd);
    // The disk is tested here too because OpenAutoLogSet posts MODE_DISK_LOW, which would
    // otherwise be repeated for each command on a low drive.
    if (m_Host.SourceMode() != 1 && !m_Auto.active && !m_Disk.IsDiskLow(m_Disk.AutoLogFolder()))
        OpenAutoLogSet(false, false);
    if (!m_Auto.active && !m_User.active) return;

    if (cmd->Code() == CMD_RUN_CURVE) {
        if (auto curve = ReadRunCurve(*cmd)) RecordRunCurve(*cmd, *curve);
        return;
    }
    if (m_Auto.active) {
        LogCommandRecord(m_Auto.dataFile, *cmd);
        WriteLearnEntry(m_Auto.writer.get(), *cmd);
    }
    if (m_User.active) {
        LogCommandRecord(m_User.dataFile, *cmd);
        WriteLearnEntry(m_User.writer.get(), *cmd);
    }
}

// The study goes first, so its held curve is written before its set is packed. The automatic set
// just has its data file closed and stays unpacked, while the manual set is closed whole with its
// logging settings kept.
void CLogSets::Shutdown() {
    CloseCapStudyLogSet();
    m_Auto.active = false;
    m_Auto.dataFile.Close();
    CloseUserLogSet(false, true);
}

fs::path CLogSets::AutoIndexPath() const {
    std::lock_guard lock(m_PathLock);
    return m_AutoIndexPath;
}

fs::path CLogSets::UserIndexPath() const {
    std::lock_guard lock(m_PathLock);
    return m_UserIndexPath;
}

// Both paths change under the lock that the two getters take, and the getters return copies, so a
// reader on another thread does not see a path half replaced.
void CLogSets::PublishIndexPaths() {
    std::lock_guard lock(m_PathLock);
    m_AutoIndexPath = m_Auto.writer ? m_Auto.writer->IndexPath() : fs::path();
    m_UserIndexPath = m_User.writer ? m_User.writer->IndexPath() : fs::path();
}

}  // namespace strivel::storage
