/*
 * Opens a log set, replays its records into the document, moves through its data files, keeps its
 * comments and packs it when it is closed. OpenLogSet settles where to read from (the folder
 * itself, a copy or an unpacked archive), ReadIndex turns the index into m_Entries with curve
 * counts, and LoadDataFile passes records to the document. Navigation keeps, for each channel, a
 * current file and the range of files loaded so far. Comments live in two maps and the comment
 * file, which change together. CloseLogSet relies on the paths and flags set while opening, and
 * comment changes do nothing unless a set is open.
 */
#include "Strivel/SVLogViewerLocal/LogViewLocal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/LocalTime.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CommDocBase.h"
#include "Shared/LogSets/LogSetFiles.h"

namespace fs = std::filesystem;
using strivel::logsets::FilesOfLogSet;
using strivel::logsets::IsPlainFileName;

namespace {

// Made inside the folder of the set. CloseLogSet cuts this name out of a path to get back to the
// original place, so both sides must use the same constant.
constexpr const char* kTempFolder = "StrivelLogTemp";
constexpr std::string_view kNewline = "&newline&";
// Records with this code are skipped by LoadDataFile and don't reach the document.
constexpr uint8_t kClientConnected = 100;

void Trace(const std::string& text) { platform::DebugTrace("LogViewer: " + text); }

// Lets callers append a file name directly. An empty folder stays empty; a slash added to it would
// point at the root of the file system.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The platform's lenient reading of a number: leading blanks and digits, 0 without any.
int ToInt(std::string_view text) {
    // atoi needs a terminated string, and a view into the middle of a line isn't one. Reading
    // stops at the first non-digit, so "0-17" gives 0.
    const std::string s(text);
    return std::atoi(s.c_str());
}

// Blanks go only from the front and line ends only from the back; a blank before the line end
// stays.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return std::string(text);
}

// The search goes on behind the inserted text, so a replacement that contains `from` isn't
// replaced again. `from` must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A comment as the comment file keeps it: line breaks as "&newline&"; a comma
// ends an entry in that file, so one in the text is kept as ';'.
std::string StoredCommentText(const std::string& text) {
    // The pair "\r\n" goes first; otherwise its '\r' would be left over. The text "a\r\nb, c" is
    // stored as "a&newline&b; c".
    std::string stored = ReplaceAll(ReplaceAll(text, "\r\n", kNewline), "\n", kNewline);
    std::replace(stored.begin(), stored.end(), ',', ';');
    return stored;
}

// Gives for example "0-12-1-text,". The text stands last, so it may contain dashes: ParseComments
// takes all that follows the third one.
std::string CommentEntry(int channel, int curve, int flag, const std::string& text) {
    return std::to_string(channel) + "-" + std::to_string(curve) + "-" + std::to_string(flag) + "-" + text + ",";
}

// Deletes the files (never folders, never through a link) of a folder.
void EmptyFolder(const fs::path& folder) {
    // Two error codes: `ec` belongs to the walk and ends it, `e` to a single file, so one that
    // can't be removed doesn't keep the others.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const fs::file_status status = it->symlink_status(e);
        if (e || fs::is_directory(status)) continue;
        fs::remove(it->path(), e);
    }
}

// The temporary folder of `folder`, made or emptied.
bool PrepareTempFolder(const fs::path& temp) {
    // An existing folder is emptied because CopyAside doesn't overwrite: it takes a file already
    // there for one it has just copied.
    std::error_code ec;
    if (fs::is_directory(temp, ec)) {
        EmptyFolder(temp);
        return true;
    }
    // create_directories also returns false when the folder turned up in the meantime, so the
    // second test decides.
    return fs::create_directories(temp, ec) || fs::is_directory(temp, ec);
}

// A loaded compression module with one library object, released object first.
struct PackerSession {
    std::unique_ptr<platform::Module> module;
    std::unique_ptr<CCompressionLibrary> library;
    // The library object's code lies in the module; with the module unloaded first, its destructor
    // would no longer be there to run.
    ~PackerSession() {
        library.reset();
        module.reset();
    }
};

// Gives null when the module doesn't load, lacks the entry function or makes no object. Callers
// need only the one test.
std::unique_ptr<PackerSession> OpenPacker(const std::string& name) {
    auto session = std::make_unique<PackerSession>();
    session->module = platform::Module::Load(name);
    if (!session->module) return nullptr;
    auto* get = session->module->Function<GetCompressionLibraryFn>(kGetCompressionLibrary);
    if (!get) return nullptr;
    session->library.reset(get());
    if (!session->library) return nullptr;
    return session;
}

}  // namespace

CLogViewLocal::CLogViewLocal() : CLogViewLocal(Options{}) {}

// Without a data folder in the options the platform's is used. Both log folders lie below it until
// SetLogFolders moves them.
CLogViewLocal::CLogViewLocal(Options options) : m_Options(std::move(options)) {
    if (m_Options.dataFolder.empty()) m_Options.dataFolder = platform::DataFolder();
    const std::string root = WithSlash(m_Options.dataFolder.string());
    m_ManualFolder = root + "StrivelLogs/";
    m_AutoFolder = root + "StrivelAutoLogs/";
    m_CurrentFolder = m_ManualFolder;
}

// Closing can pack the set and delete its files, so destroying the viewer may write to disk.
CLogViewLocal::~CLogViewLocal() { CloseLogSet(); }

int64_t CLogViewLocal::Now() const { return m_Options.now ? m_Options.now() : platform::NowSeconds(); }

// An option given by the caller goes before the platform, as in Now. No value means the space
// couldn't be found out, which PackLogSet treats as too little.
std::optional<uint64_t> CLogViewLocal::FreeSpace(const fs::path& path) const {
    return m_Options.freeSpace ? m_Options.freeSpace(path) : platform::FreeBytes(path);
}

// Moves the log folders to the user's documents, but only while the log player runs. The option is
// asked first, then XDG_DOCUMENTS_DIR, then HOME.
void CLogViewLocal::SetLogFolders(CCommDocBase* document) {
    m_pDocument = document;
    if (!document || !document->m_bLogPlayerRunning) return;
    fs::path documents;
    if (m_Options.documentsFolder) {
        documents = m_Options.documentsFolder();
    } else if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs) {
        documents = docs;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        documents = fs::path(home) / "Documents";
    }
    std::error_code ec;
    // With no usable documents folder the paths set by the constructor stay in force.
    if (documents.empty() || !(fs::create_directories(documents, ec) || fs::is_directory(documents, ec))) return;
    const std::string root = WithSlash(documents.string());
    m_ManualFolder = root + "StrivelLogs/";
    m_CurrentFolder = m_ManualFolder;
    m_AutoFolder = root + "StrivelAutoLogs/";
}

void CLogViewLocal::ListLogSets(std::vector<std::string>& names, uint8_t manual) {
    names.clear();
    for (const auto& set : platform::FindFiles(manual ? m_ManualFolder : m_AutoFolder, "*.set")) {
        const std::string name = set.filename().string();
        // Cuts the four characters of ".set", giving the names that CopyLogSet and DeleteLogSet
        // expect.
        names.push_back(name.substr(0, name.size() - 4));
    }
}

// Clears what the last opening left behind. It packs nothing: that is CloseLogSet's work, which
// needs the old set's names and paths and so has to come before the next opening.
void CLogViewLocal::Reset() {
    m_ArchivePath.clear();
    m_OriginalCommentPath.clear();
    m_bFromArchive = 0;
    m_nLowest.fill(0);
    m_nHighest.fill(0);
    m_nCurrent.fill(0);
    m_Entries.clear();
    m_TornDataFiles.clear();
}

// Compares whole path components, so with the root /data the folder /data/StrivelLogs is inside
// and /data2 is not. weakly_canonical resolves links and "..", and accepts a path whose end
// doesn't exist yet.
bool CLogViewLocal::IsInDataFolder(const std::string& folder) const {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(m_Options.dataFolder, ec);
    const fs::path here = fs::weakly_canonical(fs::path(folder), ec);
    auto r = root.begin(), h = here.begin();
    for (; r != root.end() && h != here.end(); ++r, ++h) {
        if (r->empty()) break;  // the trailing separator of the root
        if (*r != *h) return false;
    }
    // Components left over in the root mean that the folder is shorter, a parent of the root and
    // not inside it.
    return r == root.end() || r->empty();
}

// Copies the set's data files, index and comment file from the current folder
// into its temporary folder, which becomes the current folder.
bool CLogViewLocal::CopyAside(const std::string& fileName) {
    const fs::path from(m_CurrentFolder);
    const fs::path temp = from / kTempFolder;
    if (!PrepareTempFolder(temp)) {
        Trace("cannot make " + temp.string());
        return false;
    }
    std::string text;
    platform::ReadWholeFile(from / fileName, text);
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string name =
            strivel::logsets::DataFileNameOfLine(std::string_view(text).substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (name.empty()) continue;
        std::error_code ec;
        // Several index lines may name the same file, and copy_options::none would report the
        // second copy as an error.
        if (fs::exists(temp / name, ec)) continue;  // named on an earlier line
        if (!fs::copy_file(from / name, temp / name, fs::copy_options::none, ec)) {
            Trace("cannot copy " + (from / name).string() + ": " + ec.message());
            return false;
        }
    }
    std::error_code ec;
    // These two copies aren't checked: ReadIndex fails by itself if the index is missing, and a
    // set needs no comment file.
    fs::copy_file(from / fileName, temp / fileName, fs::copy_options::none, ec);
    const std::string comments = fileName.substr(0, fileName.find('.')) + ".lgc";
    fs::copy_file(from / comments, temp / comments, fs::copy_options::none, ec);
    // Kept so that comment changes reach the set's own file as well as the copy; the path must be
    // taken from the source folder, not the temporary one.
    m_OriginalCommentPath = (from / (fileName.substr(0, fileName.size() - 3) + "lgc")).string();
    m_CurrentFolder = WithSlash(temp.string());
    return true;
}

int8_t CLogViewLocal::OpenLogSet(const std::string& fileNameIn, const std::string& folder, std::string* serverVersion,
                                 int32_t* formatVersion) {
    Reset();
    m_CurrentFolder = WithSlash(folder);
    std::string fileName = fileNameIn;
    // Tested before the name is joined to a folder, so it can't lead to a file elsewhere.
    if (!IsPlainFileName(fileName)) {
        Trace("refused to open '" + fileName + "': not a plain file name");
        return kLogOpenFailed;
    }

    if (EndsWith(fileName, "sez")) {
        m_bFromArchive = 1;
        m_ArchivePath = m_CurrentFolder + fileName;
        const fs::path temp = fs::path(m_CurrentFolder) / kTempFolder;
        m_CurrentFolder = WithSlash(temp.string());
        if (!PrepareTempFolder(temp)) return kLogOpenUnpackFailed;
        {
            // The packer has its own scope: the module is released before the unpacked files are
            // read.
            auto packer = OpenPacker(m_Options.packerModule);
            if (!packer) return kLogOpenFailed;
            if (!packer->library->ExtractArchive(m_ArchivePath, m_CurrentFolder)) {
                EmptyFolder(temp);
                return kLogOpenUnpackFailed;
            }
        }
        fileName.replace(fileName.size() - 4, 4, ".set");
        std::error_code ec;
        // An archive that was renamed holds an index with another name; then the first index found
        // is opened.
        if (!fs::is_regular_file(temp / fileName, ec)) {
            const auto sets = platform::FindFiles(temp, "*.set");
            if (sets.empty()) return kLogOpenFailed;
            fileName = sets.front().filename().string();
        }
    } else if (IsInDataFolder(m_CurrentFolder)) {
        // The logic goes on writing its own sets: the viewer reads a copy.
        if (!CopyAside(fileName)) return kLogOpenCopyFailed;
    }

    // From here on a set counts as open: the comment methods and CloseLogSet go by this name.
    m_SetFileName = fileName;
    m_IndexPath = m_CurrentFolder + fileName;
    int unitType = 0;
    int32_t version = 1;
    std::string program;
    // Version and program are handed out on failure too, so the caller can tell which program
    // wrote a set that can't be shown.
    if (!ReadIndex(&program, &version, &unitType)) {
        if (serverVersion) *serverVersion = program;
        if (formatVersion) *formatVersion = version;
        if (m_bUnsupported) return 20;
        return kLogOpenFailed;
    }
    if (serverVersion) *serverVersion = program;
    if (formatVersion) *formatVersion = version;

    ReadComments(version);
    // Needs the entries ReadIndex collected, and looks through all of them, not just those loaded
    // below.
    FindTornDataFiles();

    CChannelDataBlock* d = m_pDocument ? &m_pDocument->m_ChannelData : nullptr;
    for (int c = 0; c < kChannels; ++c) {
        if (d) d->m_bChannelPresent[size_t(c)] = m_nCurves[size_t(c)] > 0 || m_nLearnt[size_t(c)] > 0 ? 1 : 0;
        // For unit type 10, channels that have curves take over the count of channel 0. Locate can
        // therefore run past the last file for them, which GotoRecord allows for.
        if (unitType == 10 && c != 0 && m_nCurves[size_t(c)] > 0) m_nCurves[size_t(c)] = m_nCurves[0];
        if (d) d->m_nLogRecordCount[size_t(c)] = m_nCurves[size_t(c)];
        m_nCurrent[size_t(c)] = 0;
    }

    if (!m_Entries.empty()) {
        const uint8_t first = LoadDataFile(kAllChannels, m_CurrentFolder + m_Entries[0].name);
        // With fewer than ten run curves in the first file, more are loaded until one adds a run
        // curve. If the first gives 3, the second 0 and the third 7, loading stops after the
        // third.
        if (first < 10) {
            int loaded = 0;
            for (size_t i = 1; i < m_Entries.size() && loaded == 0; ++i) {
                loaded += LoadDataFile(kAllChannels, m_CurrentFolder + m_Entries[i].name);
                // All channels move on together because each of these files was loaded for all
                // channels; in the example above they end at file 2, counted from 0.
                for (auto& current : m_nCurrent) ++current;
            }
        }
    }

    const uint8_t unitMode = m_pDocument ? m_pDocument->GetUnitMode() : 0;
    // The index gave type 0 but the document reports mode 10, so the set is treated as type 10 and
    // LoadEntry loads whole files.
    if (unitMode == 10 && unitType == 0) {
        unitType = 10;
        if (d) d->m_nLogChannelCount = 1;
        m_bAllChannelsAtOnce = 1;
    } else {
        m_bAllChannelsAtOnce = (unitType == 10 || unitType == 20) ? 1 : 0;
    }
    return int8_t(unitType);
}

// Reads the index into m_Entries and counts the curves of each channel. A line holds a data file
// name, then fields such as "0-17" (channel 0, run counter 17) or "L1" (learn curve of channel 1).
// The header line may be missing, in which case the caller's defaults stay.
bool CLogViewLocal::ReadIndex(std::string* serverVersion, int32_t* formatVersion, int* unitType) {
    m_nCurves.fill(0);
    m_nLearnt.fill(0);
    m_bGrouped = 0;
    m_bUnsupported = 0;
    std::string text;
    std::error_code ec;
    if (!platform::ReadWholeFile(m_IndexPath, text, UINT64_MAX, &ec)) {
        Trace("cannot read " + m_IndexPath + ": " + ec.message());
        return false;
    }
    // These are views into `text`, which must stay unchanged while they are in use.
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }

    size_t first = 0;
    // A header is known by its first field having no dot, since data file names have one:
    // "2,3.1,20" is a header, "abc.x,0-17" is not.
    if (!lines.empty() && lines[0].substr(0, lines[0].find(',')).find('.') == std::string_view::npos) {
        const std::string_view header = lines[0];
        first = 1;
        const size_t c1 = header.find(',');
        const size_t c2 = c1 == std::string_view::npos ? c1 : header.find(',', c1 + 1);
        *formatVersion = ToInt(header.substr(0, c1));
        if (c1 != std::string_view::npos)
            *serverVersion = Trimmed(header.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
        if (c2 != std::string_view::npos) {
            // A third comma ends the unit type; without one, npos makes substr take the rest of
            // the line.
            const size_t c3 = header.find(',', c2 + 1);
            *unitType = ToInt(header.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1));
        }
        // For type 20 the program version decides: "3.2.7" gives major 3 and minor 2 and is
        // refused, while "3.20" gives minor 20 and passes.
        if (*unitType == 20) {
            const std::string& v = *serverVersion;
            const size_t dot1 = v.find('.');
            const int major = ToInt(std::string_view(v).substr(0, dot1));
            const int minor = dot1 == std::string::npos ? 0 : ToInt(std::string_view(v).substr(dot1 + 1));
            if (major == 3 && minor == 2) {
                m_bUnsupported = 1;
                return false;
            }
            m_bGrouped = 1;
        } else if (*unitType == 10) {
            m_bGrouped = 1;
        }
    }

    std::array<uint8_t, kChannels> firstEntry;
    firstEntry.fill(1);
    // Outside the loop over the lines, so that a curve running on into the next file is recognised
    // there.
    std::array<int32_t, kChannels> lastRun;
    lastRun.fill(-1);
    CChannelDataBlock* d = m_pDocument ? &m_pDocument->m_ChannelData : nullptr;
    if (d) d->m_nLogFirstCurveKind.fill(0);

    for (size_t i = first; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) continue;
        stLogDataFileEntry entry;
        entry.name = strivel::logsets::DataFileNameOfLine(line);
        if (entry.name.empty()) {
            Trace("skipped the index line '" + std::string(line.substr(0, 80)) + "': it names no data file of the set");
            continue;
        }
        // `at` is the comma in front of the field and `next` the one behind it. The last field has
        // none, so `at` becomes npos and the loop ends.
        for (size_t at = line.find(','); at != std::string_view::npos;) {
            const size_t next = line.find(',', at + 1);
            const std::string_view field = line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
            at = next;
            if (field.empty()) continue;
            const bool learn = field.front() == 'L';
            int channel = 0;
            int32_t counter = 0;
            if (learn) {
                // The digit test stops text that merely starts with 'L' from counting as channel
                // 0.
                if (field.size() < 2 || field[1] < '0' || field[1] > '9') continue;
                channel = field[1] - '0';
            } else {
                channel = ToInt(field);
                const size_t dash = field.find('-');
                if (dash == std::string_view::npos) continue;
                counter = ToInt(field.substr(dash + 1));
            }
            if (!IsChannel(channel)) continue;  // a channel this system does not have
            const size_t c = size_t(channel);
            // A learn curve is the channel's reference, not a cycle: only run curves are numbered.
            if (learn) {
                ++m_nLearnt[c];
            } else if (counter != 0) {
                // The counter of the channel's last curve again means that curve goes on, so it
                // isn't counted twice. With "0-17,0-18" in one file and "0-18,0-19" in the next,
                // the counts are 2 and 1, the second file is marked as continued, and the channel
                // has 3 curves.
                if (counter == lastRun[c]) {
                    entry.continued[c] = 1;
                } else {
                    ++m_nCurves[c];
                    ++entry.curves[c];
                    lastRun[c] = counter;
                }
            }
            // Only the channel's first field sets the kind, 2 for a learn curve and 1 otherwise.
            // Channels without fields keep the 0 filled in above.
            if (firstEntry[c]) {
                firstEntry[c] = 0;
                if (d) {
                    d->m_nLogFirstCurveKind[c] = learn ? 2 : 1;
                    d->m_bLogStartsWithReference[c] = learn ? 1 : 0;
                }
            }
        }
        m_Entries.push_back(std::move(entry));
    }
    return true;
}

namespace {

using FlagMaps = std::array<std::map<int, int>, 20>;
using TextMaps = std::array<std::map<int, std::string>, 20>;

// The entries of a comment file into the maps; a curve that has an entry keeps it.
void ParseComments(std::string_view text, int32_t formatVersion, FlagMaps& flags, TextMaps& texts) {
    // Takes entries apart at commas and line ends, so files with one entry a line are read as
    // well. Incomplete entries are passed over.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(",\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const size_t d1 = entry.find('-');
        const size_t d2 = d1 == std::string_view::npos ? d1 : entry.find('-', d1 + 1);
        if (d2 == std::string_view::npos) continue;
        const int channel = ToInt(entry.substr(0, d1));
        const int curve = ToInt(entry.substr(d1 + 1, d2 - d1 - 1));
        int flag = 0;
        std::string comment;
        // Below format version 2 an entry ends with the flag, as in "0-12-1", and carries no text.
        if (formatVersion < 2) {
            flag = ToInt(entry.substr(d2 + 1));
        } else {
            const size_t d3 = entry.find('-', d2 + 1);
            flag = ToInt(entry.substr(d2 + 1, d3 == std::string_view::npos ? d3 : d3 - d2 - 1));
            if (d3 != std::string_view::npos) comment = std::string(entry.substr(d3 + 1));
        }
        if (channel < 0 || channel >= 20) continue;  // a channel this system does not have
        // Flag and text are entered separately: if a curve's first entry has no text, a later one
        // can still add it, but the first flag stays.
        flags[size_t(channel)].emplace(curve, flag);
        if (!comment.empty()) texts[size_t(channel)].emplace(curve, comment);
    }
}

// The comment file written from the maps: channel by channel, curve by curve.
std::string FormatComments(const FlagMaps& flags, const TextMaps& texts) {
    std::string text;
    for (int c = 0; c < 20; ++c)
        for (const auto& [curve, flag] : flags[size_t(c)]) {
            const auto it = texts[size_t(c)].find(curve);
            text += CommentEntry(c, curve, flag, it == texts[size_t(c)].end() ? std::string() : it->second);
        }
    return text;
}

bool WriteCommentFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    if (platform::WriteFileAtomic(path, text, &ec)) return true;
    Trace("cannot write the comment file " + path + ": " + ec.message());
    return false;
}

bool AppendCommentEntry(const std::string& path, const std::string& entry) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << entry;
    // Flushed before the test, since a failed write may show only when the buffer goes out.
    out.flush();
    if (!out) Trace("cannot write the comment file " + path);
    return bool(out);
}

}  // namespace

void CLogViewLocal::ReadComments(int32_t formatVersion) {
    // Cleared before reading, so a set without a comment file doesn't show the comments of the one
    // before.
    for (auto& m : m_CommentFlags) m.clear();
    for (auto& m : m_CommentTexts) m.clear();
    m_nFormatVersion = formatVersion;
    m_CommentPath = m_CurrentFolder + m_SetFileName.substr(0, m_SetFileName.size() - 3) + "lgc";
    std::string text;
    if (!platform::ReadWholeFile(m_CommentPath, text)) return;
    ParseComments(text, formatVersion, m_CommentFlags, m_CommentTexts);
}

// A set read from a copy of the data folder: every comment change goes to the
// set's own comment file too, so it is there when the set is opened again
// (today's set is never packed; the logic appends its own entries meanwhile).
void CLogViewLocal::ChangeOriginalComments(int channel, int curveNumber, const std::optional<std::pair<int, std::string>>& to) {
    if (m_OriginalCommentPath.empty()) return;
    std::string text;
    // Reads the file afresh instead of writing the viewer's maps, which don't know the entries
    // added since the copy was made.
    platform::ReadWholeFile(m_OriginalCommentPath, text);
    FlagMaps flags;
    TextMaps texts;
    ParseComments(text, m_nFormatVersion, flags, texts);
    flags[size_t(channel)].erase(curveNumber);
    if (to) {
        flags[size_t(channel)][curveNumber] = to->first;
        // An empty text leaves the stored one in place, as SetRecordComment does with its map.
        if (!to->second.empty()) texts[size_t(channel)][curveNumber] = to->second;
    } else {
        texts[size_t(channel)].erase(curveNumber);
    }
    WriteCommentFile(m_OriginalCommentPath, FormatComments(flags, texts));
}

// Replays one data file into the document and returns the number of run curves in it. A record is
// a length of four bytes, highest first, then that many bytes, the first being the command code;
// the length bytes 0 0 1 4 mean 260. A file that can't be read gives 0.
uint8_t CLogViewLocal::LoadDataFile(int channel, const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return 0;
    uint8_t runs = 0;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | size_t(p[3]);
        // The loop condition has made sure of the four length bytes, so the subtraction can't go
        // below zero. A length of 0 ends reading without a trace line.
        if (length == 0 || length > bytes.size() - at - 4) {
            if (length != 0) Trace("the data file " + path + " ends inside a record; read up to it");
            break;
        }
        const std::string_view record = std::string_view(bytes).substr(at + 4, length);
        at += 4 + length;
        const uint8_t code = uint8_t(record[0]);
        if (code == kClientConnected) continue;
        if (code == CMD_LEARN_CURVE || code == CMD_RUN_CURVE) {
            // Counted before the channel is compared, so the result covers all channels even when
            // only one is loaded.
            if (code == CMD_RUN_CURVE) ++runs;
            if (record.size() < 2) continue;
            // Records number channels from 1: channel 0 takes those whose second byte is 1. Other
            // commands go to the document whatever channel is asked for.
            if (channel != kAllChannels && uint8_t(record[1]) != uint8_t(channel + 1)) continue;
        }
        if (m_pDocument) m_pDocument->OnReceive(MakeCommand(record), 1, 1);
    }

    if (m_bGrouped && m_pDocument) {
        CChannelDataBlock& d = m_pDocument->m_ChannelData;
        const size_t base = d.m_spLogWindow[0] ? d.m_spLogWindow[0]->size() : 0;
        // In grouped sets channel 0 sets the pace: each channel after it that has fewer curves
        // gets one more from AddCurve. The walk stops at the first channel not present, so with 0,
        // 1 and 2 present the count becomes 3.
        if (base > 1) {
            int i = 1;
            for (; i < kChannels && d.m_bChannelPresent[size_t(i)]; ++i)
                if (d.m_spLogWindow[size_t(i)] && d.m_spLogWindow[size_t(i)]->size() < base) m_pDocument->AddCurve(uint8_t(i));
            d.m_nLogChannelCount = uint8_t(i);
        }
    }
    return runs;
}

// Hops from length to length without reading the records themselves. A file is whole when the last
// hop ends exactly at its size; a cut record, a zero length or one to three stray bytes leave a
// difference, and the name is noted.
void CLogViewLocal::FindTornDataFiles() {
    for (const stLogDataFileEntry& entry : m_Entries) {
        const std::string path = m_CurrentFolder + entry.name;
        std::error_code ec;
        const uint64_t size = fs::file_size(path, ec);
        if (ec) continue;  // a missing data file loads nothing, as before
        std::ifstream in(path, std::ios::binary);
        uint64_t at = 0;
        while (in && at + 4 <= size) {
            uint8_t head[4];
            in.seekg(std::streamoff(at));
            if (!in.read(reinterpret_cast<char*>(head), 4)) break;
            const uint64_t length = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
            if (length == 0 || length > size - at - 4) break;
            at += 4 + length;
        }
        if (at != size) {
            Trace("the data file " + path + " ends inside a record at byte " + std::to_string(at));
            m_TornDataFiles.push_back(entry.name);
        }
    }
}

void CLogViewLocal::LoadEntry(size_t entry, int channel) {
    if (entry >= m_Entries.size()) return;
    // When channels are loaded together the channel asked for is ignored, and the file is replayed
    // for all of them.
    LoadDataFile(m_bAllChannelsAtOnce ? kAllChannels : channel, m_CurrentFolder + m_Entries[entry].name);
}

// ---- navigation ----

uint8_t CLogViewLocal::GetChannelCount() {
    // Searches from the top, so gaps count: a set with curves on channel 2 alone gives 3.
    for (int c = kChannels - 1; c >= 0; --c)
        if (m_nCurves[size_t(c)] != 0 || m_nLearnt[size_t(c)] != 0) return uint8_t(c + 1);
    return 0;
}

// Finds the file in which a curve starts by adding up the counts. A file that begins with the rest
// of an earlier curve has that one at offset 0. With counts 2 and 1 and the second file continued,
// curve 2 lies in the second file, with curvesBefore 2 - 1 = 1 and offset 1.
size_t CLogViewLocal::Locate(int channel, int curveIndex, int* curvesBefore, int* offset) const {
    const size_t c = size_t(channel);
    int sum = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const int before = sum;
        sum += m_Entries[i].curves[c];
        if (sum > curveIndex) {
            *curvesBefore = before - (m_Entries[i].continued[c] ? 1 : 0);
            *offset = curveIndex - *curvesBefore;
            return i;
        }
    }
    *curvesBefore = m_nCurves[c];
    *offset = curveIndex - *curvesBefore;
    return m_Entries.size();
}

// Tells whether the curve lies in the first data file, and where, without loading anything. For an
// index out of range the outputs are left alone.
bool CLogViewLocal::GetRecordAt(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) {
    if (!IsChannel(channel) || curveIndex < 0 || curveIndex >= m_nCurves[channel] || m_Entries.empty()) return false;
    int before = 0, at = 0;
    const size_t entry = Locate(channel, curveIndex, &before, &at);
    if (curvesBefore) *curvesBefore = before;
    if (offset) *offset = at;
    return entry == 0;
}

bool CLogViewLocal::GotoRecord(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) {
    if (!IsChannel(channel) || curveIndex < 0 || curveIndex >= m_nCurves[channel] || m_Entries.empty()) return false;
    int before = 0, at = 0;
    // Locate returns the number of files when the counts end before the index, so the result is
    // held to the last file.
    const size_t entry = std::min(Locate(channel, curveIndex, &before, &at), m_Entries.size() - 1);
    if (curvesBefore) *curvesBefore = before;
    if (offset) *offset = at;
    LoadEntry(entry, channel);
    // The loaded range shrinks to this one file, so that NextRecord and PrevRecord load its
    // neighbours again.
    m_nCurrent[channel] = m_nLowest[channel] = m_nHighest[channel] = int32_t(entry);
    return true;
}

// True means that the channel moved on, not that something was loaded: files already in the range
// or without curves of this channel are only stepped over.
bool CLogViewLocal::NextRecord(uint8_t channel) {
    if (!IsChannel(channel) || m_Entries.empty() || m_nCurrent[channel] >= int32_t(m_Entries.size()) - 1) return false;
    const int32_t next = ++m_nCurrent[channel];
    // A file without curves of the channel doesn't raise m_nHighest; the next one that has some
    // does.
    if (m_Entries[size_t(next)].curves[channel] == 0 || next <= m_nHighest[channel]) return true;
    m_nHighest[channel] = next;
    LoadEntry(size_t(next), channel);
    return true;
}

bool CLogViewLocal::PrevRecord(uint8_t channel, int* curveIndex) {
    if (!IsChannel(channel) || m_nCurrent[channel] <= 0) return false;
    const int32_t previous = --m_nCurrent[channel];
    if (previous < m_nLowest[channel] && size_t(previous) < m_Entries.size()) {
        m_nLowest[channel] = previous;
        // Moves the caller's index back by the curves of the file now loaded: 12 becomes 9 for a
        // file with 3. It stays as it is when the file had been loaded before.
        if (curveIndex) *curveIndex -= m_Entries[size_t(previous)].curves[channel];
        LoadEntry(size_t(previous), channel);
    }
    return true;
}

// ---- comments ----

int CLogViewLocal::FindComment(int* channel, int* curveNumber) {
    if (!channel || !curveNumber || !IsChannel(*channel)) return 0;
    const auto& flags = m_CommentFlags[size_t(*channel)];
    const auto it = flags.find(*curveNumber);
    // A curve without a comment and one whose flag is 0 look the same to the caller.
    return it == flags.end() ? 0 : it->second;
}

std::string CLogViewLocal::GetComment(int* channel, int* curveNumber) {
    if (!channel || !curveNumber || !IsChannel(*channel)) return {};
    const auto& texts = m_CommentTexts[size_t(*channel)];
    const auto it = texts.find(*curveNumber);
    // Line breaks return as "\r\n" whichever kind was entered. A comma stored as ';' stays a ';'.
    return it == texts.end() ? std::string() : ReplaceAll(it->second, kNewline, "\r\n");
}

// Adds a comment but doesn't replace one. The maps keep the first entry and so does ParseComments,
// so appending to the file gives the same result when the set is read again.
void CLogViewLocal::SetComment(int channel, int curveNumber, int flag, const std::string& text) {
    if (!IsChannel(channel) || m_SetFileName.empty()) return;
    const std::string stored = StoredCommentText(text);
    m_CommentFlags[size_t(channel)].emplace(curveNumber, flag);
    if (!stored.empty()) m_CommentTexts[size_t(channel)].emplace(curveNumber, stored);
    const std::string entry = CommentEntry(channel, curveNumber, flag, stored);
    AppendCommentEntry(m_CommentPath, entry);
    if (!m_OriginalCommentPath.empty()) AppendCommentEntry(m_OriginalCommentPath, entry);
    m_bCommentsChanged = 1;
}

// Replaces the curve's flag, and its text unless the new one is empty. The file is written anew,
// because an appended entry would lose to the earlier one when read.
void CLogViewLocal::SetRecordComment(int channel, int curveNumber, int flag, const std::string& text) {
    if (!IsChannel(channel) || m_SetFileName.empty()) return;
    m_CommentFlags[size_t(channel)][curveNumber] = flag;
    if (!text.empty()) m_CommentTexts[size_t(channel)][curveNumber] = StoredCommentText(text);
    WriteCommentFile(m_CommentPath, FormatComments(m_CommentFlags, m_CommentTexts));
    ChangeOriginalComments(channel, curveNumber, std::make_pair(flag, text.empty() ? std::string() : StoredCommentText(text)));
    m_bCommentsChanged = 1;
}

// Removes flag and text and rewrites the file without them; the nullopt passed on stands for
// deletion.
void CLogViewLocal::DeleteComment(int channel, int curveNumber) {
    if (!IsChannel(channel) || m_SetFileName.empty()) return;
    m_CommentFlags[size_t(channel)].erase(curveNumber);
    m_CommentTexts[size_t(channel)].erase(curveNumber);
    WriteCommentFile(m_CommentPath, FormatComments(m_CommentFlags, m_CommentTexts));
    ChangeOriginalComments(channel, curveNumber, std::nullopt);
    m_bCommentsChanged = 1;
}

// ---- closing, packing, copying, deleting ----

bool CLogViewLocal::ArchiveHoldsSet(const std::string& archivePath, const fs::path& indexPath) const {
    // What deleting the set removes: its index, data files and comment file.
    std::vector<std::string> files = FilesOfLogSet(indexPath);
    const std::string stem = indexPath.stem().string();
    // Files named after the set with an ending in ".ct" are left by DeleteLogSet, so the archive
    // need not hold them.
    std::erase_if(files, [&](const std::string& f) { return f.rfind(stem + ".ct", 0) == 0; });
    // An empty list counts as not held; otherwise an index that names nothing would pass the loop
    // below and let the set be deleted.
    if (files.empty()) return false;
    auto packer = OpenPacker(m_Options.packerModule);
    std::vector<std::string> stored;
    if (!packer || !packer->library->ListArchive(archivePath, &stored)) return false;
    for (const auto& name : files)
        if (std::find(stored.begin(), stored.end(), name) == stored.end()) return false;
    return true;
}

// Packs the files of a set into one archive and removes a partial archive on failure. True means
// the archive is complete, even if the sources were kept after the check below.
bool CLogViewLocal::PackLogSet(const std::string& indexName, const std::string& folderIn, const std::string& archivePath,
                               bool deleteSources) {
    auto packer = OpenPacker(m_Options.packerModule);
    if (!packer) return false;
    const std::string folder = WithSlash(folderIn);
    const std::vector<std::string> files = FilesOfLogSet(fs::path(folder) / indexName);
    if (files.empty()) return false;
    CCompressionLibrary& library = *packer->library;
    bool packed = library.CreateArchive(archivePath, 0);
    for (size_t i = 0; packed && i < files.size(); ++i) {
        // Asked before each file because the archive grows on the way.
        const auto free = FreeSpace(folder);
        if (!free || *free <= kPackingFailsAtOrBelow) {
            Trace("too little free space to pack " + folder + indexName);
            packed = false;
        } else if (!library.AddFile(folder + files[i], 0)) {
            Trace("cannot pack " + folder + files[i]);
            packed = false;
        }
    }
    // An archive short of files is never completed: the library drops it.
    if (packed) packed = library.CloseArchive();
    if (!packed) {
        std::error_code ec;
        fs::remove(archivePath, ec);
        return false;
    }
    if (deleteSources) {
        std::vector<std::string> stored;
        // The archive must list the same names in the same order before a source file is removed.
        if (!library.ListArchive(archivePath, &stored) || stored != files) {
            Trace("the archive " + archivePath + " does not read back whole; the set's files stay");
            return true;
        }
        for (const auto& name : files) {
            std::error_code ec;
            // remove also returns false for a file that is already gone; only a real error is
            // traced.
            if (!fs::remove(folder + name, ec) && ec)
                Trace("Delete file error - " + std::to_string(ec.value()) + " - " + folder + name);
        }
    }
    return true;
}

bool CLogViewLocal::CopyLogSet(const std::string& name, const std::string& targetFolder, const std::string& sourceFolder) {
    if (!IsPlainFileName(name)) {
        Trace("refused to copy '" + name + "': not a plain file name");
        return false;
    }
    std::error_code ec;
    const fs::path target(targetFolder);
    if (!fs::is_directory(target, ec) && !fs::create_directories(target, ec)) {
        platform::DebugTrace("\nError creating folder.");
        return false;
    }
    const std::string archive = WithSlash(targetFolder) + name + ".sez";
    // An older archive of the same name makes way; that there may be none is why the error is
    // ignored.
    fs::remove(archive, ec);
    return PackLogSet(name + ".set", sourceFolder, archive, false);
}

bool CLogViewLocal::DeleteLogSet(const std::string& folderIn, const std::string& name) {
    if (!IsPlainFileName(name + ".set")) {
        Trace("refused to delete '" + name + "': not a plain file name");
        return false;
    }
    const std::string folder = WithSlash(folderIn);
    const fs::path index = fs::path(folder) / (name + ".set");
    // The list is made before the first removal, since the index it is drawn from is one of the
    // files deleted.
    std::vector<std::string> files = FilesOfLogSet(index);
    if (files.empty()) return false;
    // The data files, the index and the comment file; the wire-data files stay.
    const std::string comments = name + ".lgc";
    for (const auto& file : files) {
        if (EndsWith(file, ".cti") || file.find(".ct", name.size()) == name.size()) continue;
        std::error_code ec;
        fs::remove(fs::path(folder) / file, ec);
    }
    std::error_code ec;
    // Removed by name as well, in case the list didn't include it.
    fs::remove(fs::path(folder) / comments, ec);
    return true;
}

// Packs the set if needed, puts the archive in place and then lets the loose files go. Without an
// open set it does nothing, so a second call or the destructor after it has no effect.
void CLogViewLocal::CloseLogSet() {
    if (m_SetFileName.empty()) return;
    const std::tm day = platform::LocalCalendar(Now());
    char today[32];
    // Builds the name of today's index; tm_year counts from 1900 and tm_mon from 0. That set is
    // still being written and is left unpacked.
    std::snprintf(today, sizeof today, "%d-%02d-%02d.set", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    const bool isToday = m_IndexPath == m_CurrentFolder + today;
    const bool inRoot = IsInDataFolder(m_CurrentFolder);
    const std::string tempPart = std::string("/") + kTempFolder + "/";
    // Maps a path in the temporary folder to the one beside it: /d/StrivelLogTemp/A.set becomes
    // /d/A.set. Other paths come back unchanged, which is how the code below tells whether an
    // archive has to be moved.
    auto outsideTemp = [&](std::string path) {
        const size_t at = path.rfind(tempPart);
        if (at != std::string::npos) path.replace(at, tempPart.size(), "/");
        return path;
    };

    if (!isToday) {
        // The set in the logic's folder: nobody else packs or reads it meanwhile.
        const std::string original = outsideTemp(m_IndexPath);
        // Held to the end of this block, so it covers packing, placing and deleting alike.
        std::unique_ptr<platform::NamedMutex> mark;
        if (inRoot) mark = strivel::logsets::HoldLogSetInUse(original);
        const bool mayTouchRoot = !inRoot || mark;
        if (inRoot && !mark) Trace("the set " + original + " is in use elsewhere; it is left as it is");

        // Two reasons to pack: a set in the data folder that has no archive of its own yet, or
        // changed comments, which have to get into the archive.
        if (mayTouchRoot && ((inRoot && !m_bFromArchive) || m_bCommentsChanged)) {
            const std::string archive = m_IndexPath.substr(0, m_IndexPath.size() - 4) + ".sez";
            std::error_code ec;
            // An archive lying beside loose files isn't overwritten; only a set that was opened
            // from its archive replaces it.
            const bool skip = !m_bFromArchive && fs::exists(archive, ec);
            if (!skip && PackLogSet(m_SetFileName, m_CurrentFolder, archive, false)) {
                if (!m_ArchivePath.empty()) {
                    // A set opened from an archive goes back to that path. The new archive is
                    // removed only after the copy worked, so a failed copy doesn't lose it.
                    fs::copy_file(archive, m_ArchivePath, fs::copy_options::overwrite_existing, ec);
                    if (ec) Trace("cannot replace " + m_ArchivePath + ": " + ec.message());
                    else fs::remove(archive, ec);
                }
                m_bFromArchive = 1;
            }
            // An archive made from a copy still lies in the temporary folder and is moved beside
            // the set's own files. One already copied back above no longer exists here.
            if (inRoot && archive != outsideTemp(archive) && fs::exists(archive, ec)) {
                fs::copy_file(archive, outsideTemp(archive), fs::copy_options::overwrite_existing, ec);
                if (ec) Trace("cannot place " + outsideTemp(archive) + ": " + ec.message());
                else fs::remove(archive, ec);
            }
        }
        if (mayTouchRoot && inRoot) {
            // The set's own files give way to its archive only when that holds all of them.
            const fs::path index(original);
            const std::string archive = original.substr(0, original.size() - 4) + ".sez";
            std::error_code ec;
            // Comes last because it looks at the archive in its final place. Without a loose index
            // there is nothing to delete.
            if (fs::exists(index, ec) && ArchiveHoldsSet(archive, index))
                DeleteLogSet(index.parent_path().string(), index.stem().string());
        }
    }

    m_bFromArchive = 0;
    m_bCommentsChanged = 0;
    m_IndexPath.clear();
    // The empty name marks the viewer as closed. Comment maps and m_ArchivePath stay until the
    // next opening clears them.
    m_SetFileName.clear();
    m_OriginalCommentPath.clear();
    m_Entries.clear();
}
