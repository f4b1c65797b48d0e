/*
 * Writes run-curve results and log comments either as rows of weekly UTF-16 CSV files or as lines
 * of a record file whose path was configured. Open chooses between the two once, and WriteResult
 * sends each command to the matching writer. Both writers take the curve apart with
 * ReadCurveResult and scale the peak with the channel's settings. They differ on failure: a CSV
 * row that cannot be written is traced and dropped, while a record-file command is queued by Pend
 * until RetryPending writes it again.
 */
#include "Shared/Settings/ResultRecordPath.h"
#include "StrivelLogic/StrivelServer/Storage/ResultLog.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>
#include <system_error>

#include "Platform/FileLock.h"
#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/WideText.h"
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

void Trace(const std::string& text) { platform::DebugTrace("Storage: " + text); }

// Run-curve data: byte 0 channel + 1, the 138-byte result block from byte 2, the part name from byte 140.
constexpr size_t kBlockAt = 2;
constexpr size_t kNameAt = 140;
constexpr size_t kCommentSize = 1 + WireDataRecord::kSize;  // 0xFF, then the comment field
// Fixed length to which a body is brought before its columns are read; the highest offset used is
// 94.
constexpr size_t kPostAnalysisBody = 101;

// The limits and results are raw values in tenths; they are divided when the text is built.
struct CurveResult {
    uint8_t channelNumber = 0;  // channel + 1
    uint32_t counter = 0;
    bool pass = false;
    uint16_t cdal = 0;    // block 25
    uint16_t result = 0;  // block 113
    uint16_t upper[3] = {};
    uint16_t lower[3] = {};
    int64_t time = 0;
    std::string name;
    int32_t curveId = 0;
    float peak = 0;
};

// Low byte first: the bytes 2C 01 give 300. There is no bounds check, so the caller must have made
// sure that the byte after the offset exists.
uint16_t U16(std::string_view data, size_t at) { return uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8); }

// The fields of a run curve; nothing when the data is too short for its block and name.
std::optional<CurveResult> ReadCurveResult(const CCmdBase& cmd) {
    const std::string_view data = cmd.PayloadView();
    // Everything below rests on this check. It covers block offsets up to 137, and the last field
    // read, the peak, ends at 132, so the readers that are dereferenced without a test have enough
    // bytes.
    if (data.size() < kNameAt) return std::nullopt;
    auto block = [&](size_t offset) { return kBlockAt + offset; };
    const size_t nameLength = uint8_t(data[block(115)]);
    if (data.size() < kNameAt + nameLength) return std::nullopt;
    CurveResult r;
    r.channelNumber = uint8_t(data[0]);
    ByteReader counters(data.substr(block(4), 9));
    // The counters are big-endian, unlike the other numbers of the block. The order in which the
    // three reads are evaluated does not matter, since they are only added up, and three 24-bit
    // values cannot overflow 32 bits.
    r.counter = *counters.U24BE() + *counters.U24BE() + *counters.U24BE();
    // A curve passes when all three result bytes are zero; one nonzero byte makes it a fail.
    r.pass = data[block(85)] == 0 && data[block(86)] == 0 && data[block(87)] == 0;
    r.cdal = U16(data, block(25));
    r.result = U16(data, block(113));
    for (int i = 0; i < 3; ++i) {
        // Three upper limits at block offsets 13, 15 and 17, followed by three lower limits at 19,
        // 21 and 23.
        r.upper[i] = U16(data, block(13 + 2 * size_t(i)));
        r.lower[i] = U16(data, block(19 + 2 * size_t(i)));
    }
    ByteReader rest(data.substr(block(89)));
    r.time = int64_t(*rest.U64LE());
    ByteReader id(data.substr(block(116)));
    r.curveId = *id.I32LE();
    ByteReader peak(data.substr(block(129)));
    r.peak = *peak.F32LE();
    r.name = std::string(data.substr(kNameAt, nameLength));
    return r;
}

double Tenths(uint16_t value) { return value / 10.0; }

// Time first, then day, month and year. The seconds are not padded: 09:05:03 on 7 March 2024
// becomes 09:05:3 07/03/2024. RecordDate pads them, so the two formats cannot be swapped for one
// another.
std::string CsvDate(int64_t stamp) {
    const std::tm t = platform::PlainCalendar(stamp);
    return Format("%.2d:%.2d:%d %.2d/%.2d/%.2d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900);
}

std::string RecordDate(int64_t stamp) {
    const std::tm t = platform::PlainCalendar(stamp);
    return Format("|DAT=%.2d/%.2d/%d|ZEI=%.2d:%.2d:%.2d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
}

// The week is strftime's %U: weeks begin on Sunday, and days before the year's first Sunday are
// week 00. 7 March 2024 gives 2024_week_09.csv. The century is fixed text in the pattern, so the
// names hold for 2000 to 2099.
std::string WeekName(int64_t time, const char* pattern) {
    const std::tm local = platform::LocalCalendar(time);
    char name[64];
    std::strftime(name, sizeof name, pattern, &local);
    return name;
}

// The post-analysis columns 9 to 39; a shorter body reads as zeros beyond its end.
std::string PostAnalysisColumns(std::string body) {
    // Also cuts a longer body. With the length fixed, the lambdas below can index without checks.
    body.resize(kPostAnalysisBody, '\0');
    auto v = [&](size_t at) { return Tenths(U16(body, at)); };
    auto byte = [&](size_t at) { return uint8_t(body[at]); };
    // One column per bit, lowest bit first: 5 gives +, -, +.
    auto operators = [&](uint8_t bits) {
        std::string out;
        for (int i = 0; i < 3; ++i) out += (bits >> i & 1) ? ", +" : ", -";
        return out;
    };
    // The column count must match the header: 9 values here, then 3 signs, 4 values, 1 switch, 9
    // values, 3 signs, 1 switch and 1 value make 31, which is columns 9 to 39.
    std::string out = Format(", %.1f, %.1f, %.1f,%.1f, %.1f, %.1f, %.1f, %.1f, %.1f", v(10), v(12), v(14), v(75),
                             v(22), v(77), v(24), v(79), v(26));
    out += operators(byte(74));
    out += Format(", %.1f, %.1f, %.1f, %.1f", v(28), v(34), v(36), v(38));
    out += byte(94) ? ", Enabled" : ", Disabled";
    out += Format(", %.1f, %.1f, %.1f,%.1f, %.1f, %.1f, %.1f, %.1f, %.1f", v(59), v(61), v(63), v(87), v(81), v(89),
                  v(83), v(91), v(85));
    out += operators(byte(93));
    // Here bit 0 alone decides, whereas for byte 94 above any nonzero value means enabled.
    out += (byte(67) & 1) ? ", Enabled" : ", Disabled";
    out += Format(", %.1f", byte(70) / 10.0);
    return out;
}

// Puts the low byte first whatever the machine's own byte order, to agree with the byte-order
// mark: the letter A becomes 41 00.
std::string Utf16Bytes(std::string_view utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t unit : wide) {
        out += char(unit & 0xFF);
        out += char(unit >> 8);
    }
    return out;
}

constexpr std::string_view kByteOrderMark = "\xFF\xFE";

// The file, opened for appending; a new or empty one gets the mark and the header.
bool OpenCsv(platform::AppendFile& file, const fs::path& path, std::string_view header) {
    std::error_code ec;
    // Determined before Open, since opening for append can create the file and it would then no
    // longer count as missing. If the size cannot be read, the file is treated as not empty and
    // gets no second mark in the middle of its text.
    const bool fresh = !fs::exists(path, ec) || fs::file_size(path, ec) == 0;
    if (!file.Open(path, &ec)) {
        Trace("cannot open " + path.string() + ": " + ec.message());
        return false;
    }
    if (fresh && !file.Append(std::string(kByteOrderMark) + EncodeCsvText(std::string(header) + "\n"), &ec)) {
        Trace("cannot write " + path.string() + ": " + ec.message());
        return false;
    }
    return true;
}

// An empty list of roots does not mean that any path is accepted; the default roots for the data
// folder take its place.
bool AcceptRecordPath(const fs::path& path, const ResultLogContext& context) {
    const std::vector<fs::path> roots =
        context.fullPathRoots.empty() ? strivel::settings::ResultRecordRoots(context.dataFolder) : context.fullPathRoots;
    return strivel::settings::IsAcceptedResultRecordPath(path, roots);
}

}  // namespace

std::string WeeklyCsvName(int64_t time) { return WeekName(time, "20%y_week_%U.csv"); }
std::string WeeklyCommentName(int64_t time) { return WeekName(time, "20%y_week_%U_Comments.csv"); }

// Compared in lower case, so another spelling of the same name is recognised too. Comment files
// match as well, and the week number is not checked for its range.
bool NamesWeeklyCsvFile(const fs::path& path) {
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::regex kWeekly("20[0-9]{2}_week_[0-9]{2}(_comments)?\\.csv");
    return std::regex_match(name, kWeekly);
}

// Line ends are converted while the text is still UTF-8; afterwards each character is at least two
// bytes and a plain search for a line feed would not fit.
std::string EncodeCsvText(std::string_view utf8) { return Utf16Bytes(ToCrLf(utf8)); }

// Text with a comma, quote or line break is put in quotes and its own quotes are doubled: a"b,c
// becomes "a""b,c". Other text is returned unchanged.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

CResultLog::CResultLog(ResultLogContext context) : m_Context(std::move(context)) {}

CResultLog::~CResultLog() = default;

int64_t CResultLog::Now() const { return m_Context.now ? m_Context.now() : platform::NowSeconds(); }

// Returns null for a refused path or when the weekly file cannot be opened. In record mode the
// file itself is not touched here, so one that is unavailable shows up at the first write, where
// the command is queued and not lost.
std::unique_ptr<CResultLog> CResultLog::Open(const std::string& path, ResultLogContext context) {
    std::unique_ptr<CResultLog> log(new CResultLog(std::move(context)));
    std::error_code ec;
    // A weekly file's own path (older settings stored it) is the weekly log,
    // never a record file: record lines would corrupt its UTF-16 text.
    if (!path.empty() && !NamesWeeklyCsvFile(path)) {
        // The path comes from a client or from the settings a client wrote: only a place for logs.
        if (!AcceptRecordPath(path, log->m_Context)) {
            Trace("refused result record file " + path);
            return nullptr;
        }
        log->m_nMode = kRecordFile;
        log->m_Path = path;
        log->m_Folder = log->m_Path.parent_path();
        fs::create_directory(log->m_Folder, ec);
    } else {
        log->m_Folder = log->m_Context.dataFolder / kResultLogFolder;
        // The name comes from the time of opening, and rows go to this file whatever the time of
        // their curve.
        log->m_Path = log->m_Folder / WeeklyCsvName(log->Now());
        fs::create_directory(log->m_Folder, ec);
        if (!OpenCsv(log->m_File, log->m_Path, kResultCsvHeader)) return nullptr;
    }
    log->m_mapFaultNames = LoadLanguageTexts(log->m_Context.programFolder);
    return log;
}

// A loaded language text replaces the comment's own text if the kind has a number and that number
// has an entry; otherwise the given text is used.
std::string CResultLog::FaultText(uint8_t kind, const std::string& text) const {
    if (auto number = FaultTextNumber(kind)) {
        auto it = m_mapFaultNames.find(*number);
        if (it != m_mapFaultNames.end()) return it->second;
    }
    return text;
}

void CResultLog::WriteResult(const CmdPtr& cmd) {
    if (!cmd) return;
    if (m_nMode == kRecordFile) WriteResultRecord(cmd);
    else WriteResultCsvRow(*cmd);
}

void CResultLog::WriteResultCsvRow(const CCmdBase& cmd) {
    if (!m_File.IsOpen()) return;
    if (cmd.Code() == CMD_LOG_COMMENT) {
        // The length is checked before the leading byte is skipped, because subspan(1) on an empty
        // payload is undefined.
        if (cmd.m_nLength < kCommentSize) return;
        const auto comment = WireDataRecord::FromBytes(cmd.Payload().subspan(1));
        // Comments have a file of their own, named by the current time at each comment, not by the
        // time the log was opened.
        const fs::path path = m_Folder / WeeklyCommentName(Now());
        platform::AppendFile file;
        if (!OpenCsv(file, path, kResultCommentHeader)) return;  // the comment is dropped
        const std::string row = Format("%d, %d, ", comment.channel + 1, int32_t(comment.number)) +
                                CsvField(FaultText(comment.flag, comment.text)) + "\n";
        std::error_code ec;
        if (!file.Append(EncodeCsvText(row), &ec)) Trace("cannot write " + path.string() + ": " + ec.message());
        return;
    }
    if (cmd.Code() != CMD_RUN_CURVE) return;
    const auto curve = ReadCurveResult(cmd);
    if (!curve) return;
    // The payload numbers channels from 1, the settings from 0. A stored 0 wraps to 255, so the
    // settings hook must cope with a channel outside the table.
    const uint8_t channel = uint8_t(curve->channelNumber - 1);
    const ResultChannelSettings settings =
        m_Context.channelSettings ? m_Context.channelSettings(channel) : ResultChannelSettings{};
    const std::string unitName = m_Context.unitName ? m_Context.unitName() : std::string();

    // The unit name and part name are free text and go through CsvField; a comma in either would
    // otherwise shift the columns behind it.
    std::string row = CsvField(unitName) + ", " + CsvDate(curve->time) + ", " + CsvField(curve->name) + "," +
                      std::to_string(curve->channelNumber) + ", " + std::to_string(curve->counter) + ", " +
                      (curve->pass ? "Pass" : "Fail") + Format(", %.1f, %.1f", Tenths(curve->cdal), Tenths(curve->result));
    if (settings.postAnalysisBody) row += PostAnalysisColumns(*settings.postAnalysisBody);
    // Gain and offset are applied first, then the factor: with gain 3, peak 10, offset 5 and
    // factor 2 the result is 2 * (30 + 5) = 70.
    const double peakForce = settings.factor * (settings.gain * curve->peak + settings.offset);
    // Limits are written in pairs, upper before lower, although the block stores the three uppers
    // together.
    row += Format(", %.1f, %.1f, %.1f, %.1f, %.1f, %.1f, %.1f", Tenths(curve->upper[0]), Tenths(curve->lower[0]),
                  Tenths(curve->upper[1]), Tenths(curve->lower[1]), Tenths(curve->upper[2]), Tenths(curve->lower[2]),
                  peakForce);
    row += Format(", %d\n", curve->curveId);
    std::error_code ec;
    if (!m_File.Append(EncodeCsvText(row), &ec)) Trace("cannot write " + m_Path.string() + ": " + ec.message());
}

void CResultLog::WriteResultRecord(const CmdPtr& cmd) {
    std::string line;
    if (cmd->Code() == CMD_RUN_CURVE) {
        const auto curve = ReadCurveResult(*cmd);
        if (!curve) return;
        const uint8_t channel = uint8_t(curve->channelNumber - 1);
        // Remembered before the line is written, because a comment record takes its date from
        // here, and it should do so even if the curve's own line has to wait. The range check also
        // keeps out the wrapped channel 255.
        if (channel < m_nLastCurveTime.size()) m_nLastCurveTime[channel] = curve->time;
        const ResultChannelSettings settings =
            m_Context.channelSettings ? m_Context.channelSettings(channel) : ResultChannelSettings{};
        const float peakForce = float(settings.factor * (settings.gain * curve->peak + settings.offset));
        line = "MachineID=" + (m_Context.unitName ? m_Context.unitName() : std::string()) +
               "|PartNumber=" + curve->name + "|Channel=" + std::to_string(curve->channelNumber) +
               "|Counter=" + std::to_string(curve->counter) + "|PassFall=" + (curve->pass ? "Pass" : "Fail") +
               Format("|CDA-L=%.1f|Result=%.1f|PeakForce=%.0f", Tenths(curve->cdal), Tenths(curve->result),
                      double(peakForce)) +
               RecordDate(curve->time) + "|\n";
    } else if (cmd->Code() == CMD_LOG_COMMENT) {
        if (cmd->m_nLength < kCommentSize) return;
        const auto comment = WireDataRecord::FromBytes(cmd->Payload().subspan(1));
        // A channel that has had no run curve since the log was opened gives the zero time.
        const int64_t time = comment.channel < m_nLastCurveTime.size() ? m_nLastCurveTime[comment.channel] : 0;
        line = "Comment=" + FaultText(comment.flag, comment.text) + RecordDate(time) + "|\n";
    } else {
        return;
    }
    std::error_code ec;
    // The command is queued, not the finished line. A retry builds the line again, with the unit
    // name and channel settings of that later moment.
    if (!platform::AppendExclusive(m_Path, ToCrLf(line), &ec)) Pend(cmd);
}

// Keeps the queue within its limit by giving up the oldest command first, so the latest results
// survive a long outage.
void CResultLog::Pend(const CmdPtr& cmd) {
    if (m_dqPending.size() >= kPendingResultLimit) {
        m_dqPending.pop_front();
        // One entry per stretch of drops, not one per curve.
        if (!m_bDropNoted)
            AppendErrorFile(m_Context.dataFolder,
                            "Result record file " + m_Path.string() + " unavailable: oldest results dropped", Now());
        m_bDropNoted = true;
    }
    m_dqPending.push_back(cmd);
}

void CResultLog::RetryPending() {
    // The number of passes is fixed at the start, since a command that fails again is put back at
    // the end and a loop until empty would not finish. Order is kept: with A, B, C waiting and
    // only B succeeding, the queue ends as A, C.
    for (size_t n = m_dqPending.size(); n > 0 && !m_dqPending.empty(); --n) {
        CmdPtr cmd = std::move(m_dqPending.front());
        // Removed before the write, so that putting it back finds room and does not push out
        // another command.
        m_dqPending.pop_front();
        WriteResult(cmd);
    }
    // A stretch of drops ends when the queue is empty. Until then further drops add no new entry
    // to the error file.
    if (m_dqPending.empty()) m_bDropNoted = false;
}

}  // namespace strivel::storage
