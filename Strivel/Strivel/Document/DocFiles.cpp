// The document's small files: the keys it reads from the settings files, the
// comment list, the barcode settings, the channel count, the file services of
// the plug-ins, the CSV export of the selected channel's curves and the
// calibration drive test.

#include <QString>

#include <cstdio>
#include <fstream>

#include "Platform/AtomicFile.h"
#include "Platform/RemovableDrives.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServerSettings = "StrivelServer.svs";
constexpr const char* kLogicSettings = "StrivelLogic.svs";
constexpr const char* kBarcodeFile = "Data/barcodes.txt";
// Equals 4,194,304 bytes, and every ReadWholeFile call here passes it as the last argument.
constexpr uint64_t kLongestTextFile = 4 << 20;

// Text after the digits is ignored and text without a leading number gives 0, so "12abc" reads as
// 12 and "on" as 0. Callers narrow the result to uint8_t, which turns 256 into 0.
int LeadingInt(const std::string& v) { return std::atoi(v.c_str()); }

// UTF-16 text (little-endian unless a byte-order mark says otherwise) to UTF-8 lines.
std::vector<std::string> Utf16Lines(const std::string& bytes) {
    size_t at = 0;
    bool bigEndian = false;
    // Skipping the byte-order mark keeps it from becoming the first character of the first line.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) at = 2;
    else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) at = 2, bigEndian = true;
    std::u16string units;
    // Needs two bytes per unit, so an odd byte at the end is dropped.
    for (; at + 1 < bytes.size(); at += 2) {
        const uint8_t a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
        units.push_back(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= allows one more pass with start at the end, where the rest is empty and gets dropped.
    // "a\r\nb\n" has 5 units: the passes at 0 and 3 give "a" and "b", and the pass at 5 only ends
    // the loop. Empty lines in the middle are kept, so positions in the list match the lines of
    // the file.
    while (start <= units.size()) {
        size_t end = units.find(u'\n', start);
        const bool last = end == std::u16string::npos;
        if (last) end = units.size();
        std::u16string line = units.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        if (!(last && line.empty())) lines.push_back(QString::fromStdU16String(line).toStdString());
        if (last) break;
        start = end + 1;
    }
    return lines;
}

// Low byte first, whatever the byte order of the machine, because ReadUtf16Line puts the units
// together that way.
void AppendUtf16Line(std::string& out, const std::string& utf8) {
    for (char16_t u : QString::fromStdString(utf8).toStdU16String()) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    // The length is given because the second byte is zero, and a plain C string would end before
    // it.
    out.append("\x0A\x00", 2);
}

// The next UTF-16LE line up to the unit 0x000A (dropped), from `at`.
std::string ReadUtf16Line(const std::string& bytes, size_t& at) {
    // Moves `at` past the terminator, so calls in a row return successive fields. At the end of
    // the data it returns an empty string, which makes missing trailing fields harmless to read.
    // Unlike Utf16Lines it keeps a carriage return.
    std::u16string units;
    while (at + 1 < bytes.size()) {
        const char16_t u = char16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
        at += 2;
        if (u == 0x000A) break;
        units.push_back(u);
    }
    return QString::fromStdU16String(units).toStdString();
}

}  // namespace

// ---- settings readers ----

// Every key of `keys` found, from the first line whose text before the first
// comma is exactly the key (so a value that holds a key's name counts for
// nothing); "" when the file cannot be read.
std::string CCommDoc::ReadSettingLine(const char* file, const std::vector<std::string>& keys,
                                      std::map<std::string, std::string>& found) const {
    std::string bytes;
    if (!platform::ReadWholeFile(fs::path(m_strDataFolder) / file, bytes, kLongestTextFile)) return "";
    size_t at = 0;
    // Stops early once the number of entries in `found` reaches the number of keys, so callers
    // must pass in an empty map.
    while (at < bytes.size() && found.size() < keys.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        // Without this, a value from a file with CRLF line ends would keep the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string key = line.substr(0, comma);
        // Only the first comma splits the line, so "K,a,b" gives "a,b" for K. Nothing is trimmed:
        // "K ,1" does not match K. The count test makes the first of several equal keys win.
        for (const std::string& k : keys)
            if (k == key && !found.count(k)) found[k] = line.substr(comma + 1);
    }
    // Any text that is not empty means the file was read, even if no key was found;
    // ReadServerSettings relies on this to tell the two cases apart.
    return "read";
}

// A null pointer means the caller does not want that value. unitMode and securityLogging keep what
// the caller put there when the file or the key is missing, so they must be initialised
// beforehand; variant is always written.
void CCommDoc::ReadServerSettings(uint8_t* variant, uint8_t* unitMode, uint8_t* securityLogging) {
    std::map<std::string, std::string> found;
    if (ReadSettingLine(kServerSettings, {"HPXEnabled", "UnitMode", "SecurityLogging"}, found).empty()) {
        if (variant) *variant = 4;
        return;
    }
    if (unitMode && found.count("UnitMode")) *unitMode = uint8_t(LeadingInt(found["UnitMode"]));
    if (securityLogging && found.count("SecurityLogging")) *securityLogging = uint8_t(LeadingInt(found["SecurityLogging"]));
    // A missing key counts as 0, and values below 2 become variant 4: "HPXEnabled,1" gives 4,
    // "HPXEnabled,2" gives 2.
    const int hpx = found.count("HPXEnabled") ? LeadingInt(found["HPXEnabled"]) : 0;
    if (variant) *variant = hpx >= 2 ? uint8_t(hpx) : 4;
}

// The results of the two reads are not tested: with a missing file the maps stay empty and the
// members keep their present values.
void CCommDoc::ReadDisplaySettings() {
    std::map<std::string, std::string> server, logic;
    ReadSettingLine(kServerSettings, {"GUIConfig"}, server);
    if (server.count("GUIConfig")) m_nDisplayOption = uint8_t(LeadingInt(server["GUIConfig"]));
    ReadSettingLine(kLogicSettings, {"Debug"}, logic);
    if (logic.count("Debug")) m_nDebug = uint8_t(LeadingInt(logic["Debug"]));
}

void CCommDoc::GetSaveCurveDataOptions(stSaveCurveDataOptions& out) {
    // Cleared first, so a missing file or key leaves the default and not a value from an earlier
    // call.
    out = {};
    std::map<std::string, std::string> found;
    ReadSettingLine(kServerSettings, {"SaveCurveDataOption", "SaveCurveDataFile"}, found);
    if (found.count("SaveCurveDataOption")) out.option = uint8_t(LeadingInt(found["SaveCurveDataOption"]));
    if (found.count("SaveCurveDataFile")) out.file = found["SaveCurveDataFile"];
}

int CCommDoc::GetUnitSetting2() { return m_Config.m_spConfigDevice ? m_Config.m_spConfigDevice->GetByte(2) : 1; }

// ---- start-up ----

void CCommDoc::StartUsersAndFiles() {
    // A viewer skips the settings files altogether but still loads users, comments and barcodes.
    if (!IsViewerMode()) {
        uint8_t logging = 0;
        ReadServerSettings(nullptr, nullptr, &logging);
        SetSecurityLogging(logging);
        ReadDisplaySettings();
    }
    CreateDefaultUsers();
    LoadDefaultUser();
    LoadCommentList();
    LoadBarcodes();
}

// ---- comment list, barcodes, channel count ----

void CCommDoc::LoadCommentList() {
    // Unit modes 0 to 9, 21 and 22 take the KRM list; 10 or 20, for instance, take the TDM list.
    // The mode must therefore be set before this runs.
    const bool krm = m_nUnitMode < 10 || m_nUnitMode == 21 || m_nUnitMode == 22;
    const fs::path path = fs::path(m_strDataFolder) / (krm ? "CommentsKRM.txt" : "CommentsTDM.txt");
    std::string bytes;
    std::error_code ec;
    // A missing or unreadable file leaves the present list in place; a successful read replaces it
    // as a whole.
    if (!fs::exists(path, ec) || !platform::ReadWholeFile(path, bytes, kLongestTextFile)) return;
    m_Comments = Utf16Lines(bytes);
}

// The file holds one byte that is not read, the enabled byte, then three UTF-16 lines from offset
// 2 on. SaveBarcodes writes the same layout, so the two must change together.
void CCommDoc::LoadBarcodes() {
    std::string bytes;
    if (!platform::ReadWholeFile(fs::path(m_strDataFolder) / kBarcodeFile, bytes, kLongestTextFile)) return;
    // Filled as a new object and assigned at the end, so a failed read leaves the earlier settings
    // in use.
    auto b = std::make_shared<stBarcode>();
    if (bytes.size() > 1) b->enabled = uint8_t(bytes[1]);
    size_t at = 2;
    b->suffix = ReadUtf16Line(bytes, at);
    b->partProfilePrefix = ReadUtf16Line(bytes, at);
    b->userPrefix = ReadUtf16Line(bytes, at);
    m_spBarcode = b;
}

void CCommDoc::SaveBarcodes() {
    if (!m_spBarcode) return;
    std::string out;
    // Keeps the enabled flag at offset 1. With enabled 1, suffix "A" and empty prefixes the file
    // is 10 bytes: 00 01 41 00 0A 00 0A 00 0A 00.
    out.push_back('\0');
    out.push_back(char(m_spBarcode->enabled));
    AppendUtf16Line(out, m_spBarcode->suffix);
    AppendUtf16Line(out, m_spBarcode->partProfilePrefix);
    AppendUtf16Line(out, m_spBarcode->userPrefix);
    const fs::path path = fs::path(m_strDataFolder) / kBarcodeFile;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!platform::WriteFileAtomic(path, out, &ec))
        platform::DebugTrace("Barcode settings not saved: " + path.string() + ": " + ec.message());
}

void CCommDoc::SetChannelCount(uint8_t count) {
    // Channels below count are shown and the rest hidden: 1 shows only the first, 0 shows none,
    // and a count above kChannels shows them all.
    for (int c = 0; c < kChannels; ++c) m_ChannelData.m_bDisplayEnable[size_t(c)] = c < count ? 1 : 0;
    PostToMain(UM_SCREEN_NOTICE, 1000, count > 1 ? 1 : 0);
}

void CCommDoc::GetLanguageText694(std::string& text) const {
    // The caller's text stays as it is when the language table has no entry 694, so it can hold a
    // default.
    const auto it = m_Language.find(694);
    if (it != m_Language.end()) text = it->second;
}

// ---- file services ----

void CCommDoc::ListFiles(std::vector<std::string>& out, uint8_t kind) {
    // Emptied first, so an unknown kind or a missing log view gives an empty list and not old
    // names.
    out.clear();
    if (kind <= 1) {
        if (m_pLogView) m_pLogView->ListLogSets(out, kind);
        return;
    }
    if (kind != 2) return;
    std::error_code ec;
    // The error-code forms do not throw: a missing folder sets ec, and the loop never starts.
    for (fs::directory_iterator it(fs::path(m_strDataFolder) / "RealTimeFiles", ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, because an error on one entry must not end the loop through its test of
        // ec.
        std::error_code e;
        if (it->is_directory(e)) continue;
        const std::string name = it->path().filename().string();
        // Keeps size() - 4 from wrapping around for short names.
        if (name.size() < 4) continue;
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = char(std::toupper(uint8_t(c)));
        if (ext == ".RT3") out.push_back(name.substr(0, name.size() - 4));
    }
}

// Calls DeleteLogSet, so treat this as a deletion and not as a lookup.
bool CCommDoc::LocateLogRecord(std::string& a, std::string& b, uint8_t kind) {
    return kind <= 1 && m_pLogView && m_pLogView->DeleteLogSet(a, b);
}

// Kind 2 copies the capture a + ".RT3" from folder c into folder b, never over
// an existing file; true only when it was copied.
bool CCommDoc::CopyStoredFile(const std::string& a, const std::string& b, const std::string& c, uint8_t kind) {
    if (kind <= 1) return m_pLogView && m_pLogView->CopyLogSet(a, b, c);
    if (!IsUserName(a)) return false;
    const fs::path from = fs::path(c) / (a + ".RT3"), to = fs::path(b) / (a + ".RT3");
    std::error_code ec;
    // Tested before the folder is made, so a missing source leaves no empty folder behind.
    if (!fs::is_regular_file(from, ec) || fs::exists(to, ec)) return false;
    fs::create_directories(b, ec);
    if (ec) {
        platform::DebugTrace("\nError creating folder.");
        return false;
    }
    // With copy_options::none an existing target is an error, which also covers a file that
    // appeared after the test above.
    return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

// ---- CSV export ----

void CCommDoc::ExportCurveCsv(int kind, const std::string& name) {
    fs::path path;
    // Outside viewer mode name is a bare file name under CSVFiles on the drive; in viewer mode it
    // is the path itself.
    if (!IsViewerMode()) {
        if (m_strDrivePath.empty() || !IsUserName(name)) return;
        std::error_code ec;
        fs::create_directories(fs::path(m_strDrivePath) / "CSVFiles", ec);
        path = fs::path(m_strDrivePath) / "CSVFiles" / name;
    } else {
        path = name;
    }
    const int s = m_ChannelData.m_nSelectedChannel;
    if (!CChannelDataBlock::IsChannel(s)) return;
    const CurvePtr run = m_ChannelData.m_spDisplayedRun[size_t(s)];
    const CurvePtr reference = m_ChannelData.m_spDisplayedReference[size_t(s)];
    // Kind 0 exports the run; all other kinds are led by the reference and end here without one.
    // The combined export does not need a run.
    const CurvePtr curve = kind == 0 ? run : reference;
    if (!curve) return;
    const bool distance = m_bCaptureByDistance != 0;
    // By distance the points come in pairs, force at the even index and distance after it, so rows
    // advance by two and print the second value first.
    const int step = distance ? 2 : 1;
    std::string out;
    char line[160];
    auto add = [&](const char* fmt, auto... v) {
        std::snprintf(line, sizeof line, fmt, v...);
        out += line;
    };
    const std::vector<double>& p = curve->m_Points;
    const int count = int(p.size());
    if (kind == 0 || kind == 1) {
        out += kind == 1 ? "Learn Curve" : "Run Curve";
        if (distance) out += "\nDistance, Force";
        for (int i = 0; i < count; i += step) {
            if (!distance) add("\n%.1f", p[size_t(i)]);
            else if (i + 1 < count) add("\n%.1f,%.1f", p[size_t(i + 1)], p[size_t(i)]);
        }
    } else {
        out += distance ? "\nLearn Curve,,Run Curve\nDistance, Force, Distance, Force" : "\nLearn Curve, Run Curve";
        add("\nPeak value is %.0f", double(curve->m_Block.peak));
        // Lines the run up with the reference by their start indices. With starts 12 and 10 the
        // offset is 2: row 5 shows run point 3, and rows 0 and 1 fall before the run and show 0.0.
        const int offset = run ? curve->m_nStartIndex - run->m_nStartIndex : 0;
        auto r = [&](int k) { return run && k >= 0 && k < int(run->m_Points.size()) ? run->m_Points[size_t(k)] : 0.0; };
        for (int i = 0; i < count; i += step) {
            const int j = i - offset;
            if (!distance) add("\n%.1f, %.1f", p[size_t(i)], r(j));
            else if (i + 1 < count) add("\n%.1f, %.1f, %.1f, %.1f", p[size_t(i + 1)], p[size_t(i)], r(j + 1), r(j));
            else continue;
            // Marks the rows where a region begins or ends. If region 0 starts at index 4, row 4
            // gets ",S0"; a region of one point gets both marks on its row.
            for (unsigned n = 0; n < 3; ++n) {
                if (i == curve->m_Block.regionFirst[n]) add(",S%u", n);
                if (i == curve->m_Block.regionLast[n]) add(",E%u", n);
            }
        }
    }
    std::string text;
    // The rows above use a bare \n, turned into CRLF here in one place.
    for (char ch : out) {
        if (ch == '\n') text += '\r';
        text += ch;
    }
    std::error_code ec;
    if (!platform::WriteFileAtomic(path, text, &ec)) platform::DebugTrace("Curve export not written: " + ec.message());
}

bool CCommDoc::IsCalibrationDrivePresent() {
    const std::vector<std::string> roots =
        m_fnRemovableMountPoints ? m_fnRemovableMountPoints() : platform::RemovableMountPoints();
    for (const std::string& root : roots) {
        // An empty root would make the path relative and test the working directory instead of a
        // drive.
        if (root.empty()) continue;
        std::error_code ec;
        if (fs::exists(fs::path(root) / kCalibrationDriveFile, ec)) return true;
    }
    return false;
}
