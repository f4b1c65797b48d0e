#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/LocalTime.h"
#include "Platform/Module.h"
#include "Platform/NamedMutex.h"
#include "Platform/Trace.h"
#include "StrivelLogic/StrivelServer/Storage/Compression.h"
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

constexpr int kWireDataFiles = 20;

void Trace(const std::string& text) { platform::DebugTrace("Storage: " + text); }

// The data-file names of an index's lines: each ".sav" ends a name that starts the line.
void AddDataFileNames(std::string_view text, std::vector<std::string>& names) {
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (size_t at = line.find(".sav"); at != std::string_view::npos; at = line.find(".sav", at + 1)) {
            const std::string name(line.substr(0, at + 4));
            if (!IsSingleComponent(name)) {
                Trace("the index names '" + name + "', which is no file of its folder");
                continue;
            }
            if (names.back() != name) names.push_back(name);
        }
        lineStart = lineEnd + 1;
    }
}

}  // namespace

std::string LogSetInUseName(const fs::path& setPath) {
    std::string name = setPath.string();
    name.erase(name.size() - std::min<size_t>(4, name.size()));
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::vector<std::string> FilesOfLogSet(const fs::path& indexPath) {
    std::string text;
    if (!platform::ReadWholeFile(indexPath, text)) return {};
    const std::string indexName = indexPath.filename().string();
    std::vector<std::string> names{indexName};
    AddDataFileNames(text, names);
    const fs::path folder = indexPath.parent_path();
    std::vector<std::string> sides{ReplaceEnding(indexName, 3, "lgc").string(), ReplaceEnding(indexName, 3, "cti").string()};
    for (int c = 0; c < kWireDataFiles; ++c) sides.push_back(ReplaceEnding(indexName, 3, "ct" + std::to_string(c)).string());
    for (const auto& side : sides) {
        std::error_code ec;
        if (fs::is_regular_file(folder / side, ec)) names.push_back(side);
    }
    return names;
}

CLogHousekeeping::CLogHousekeeping(Options options) : m_Options(std::move(options)) {}

int64_t CLogHousekeeping::Now() const { return m_Options.now ? m_Options.now() : platform::NowSeconds(); }

std::optional<uint64_t> CLogHousekeeping::FreeSpace(const fs::path& path) const {
    return m_Options.freeSpace ? m_Options.freeSpace(path) : platform::FreeBytes(path);
}

bool CLogHousekeeping::IsDiskLow(const fs::path& path) const {
    const auto free = FreeSpace(path);
    return free && *free < kDiskLowBelow;
}

bool CLogHousekeeping::CompressLogSet(bool deletePacked, const fs::path& indexPath) {
    Trace("CompressLogFile " + indexPath.string());
    auto session = CompressionSession::Open(m_Options.packerModule);
    if (!session) return false;

    // A set that a reader holds, or that another packing has in hand, is left for a later pass.
    platform::NamedMutex::Result mark{};
    auto inUse = platform::NamedMutex::Create(LogSetInUseName(indexPath), &mark);
    if (!inUse) {
        Trace("log set in use, not packed: " + indexPath.string());
        return false;
    }

    const std::vector<std::string> files = FilesOfLogSet(indexPath);
    if (files.empty()) return false;  // the index cannot be read: its files stay
    const fs::path folder = indexPath.parent_path();
    const fs::path archive = ReplaceEnding(indexPath, 1, "z");
    CCompressionLibrary& packer = session->Library();
    if (!packer.CreateArchive(archive.string(), 1)) return false;

    for (const auto& name : files) {
        // A stop before the last file leaves the archive unfinished rather than short of files.
        if (Stopping()) return false;
        const auto free = FreeSpace(AutoLogFolder());
        if (!free || *free <= kPackingFailsAtOrBelow) {
            Trace("too little free space to pack " + indexPath.string());
            return false;
        }
        if (!packer.AddFile((folder / name).string(), 0)) {
            Trace("Problem compressing file " + (folder / name).string());
            return false;
        }
    }
    // An archive that is not whole is never completed, so nothing appears under its name.
    if (!packer.CloseArchive()) return false;
    if (!deletePacked || Stopping()) return true;

    Trace("Compress file worked, delete files");
    for (const auto& name : files) {
        if (Stopping()) break;
        std::error_code ec;
        if (!fs::remove(folder / name, ec) && ec)
            AppendErrorFile(m_Options.dataFolder,
                            "Delete file error - " + std::to_string(ec.value()) + " - " + (folder / name).string(), Now());
    }
    return true;
}

void CLogHousekeeping::CompressOldAutoLogs(const fs::path& openAutoIndex) {
    std::string excluded = openAutoIndex.filename().string();
    if (openAutoIndex.empty()) {
        const std::tm day = platform::LocalCalendar(Now());
        excluded = Format("%d-%02d-%02d.set", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    }
    for (const auto& set : platform::FindFiles(AutoLogFolder(), "*.set")) {
        if (set.filename().string() == excluded) continue;
        CompressLogSet(true, set);
        if (Stopping()) return;
    }
}

void CLogHousekeeping::CompressIdleUserLogs(const fs::path& openUserIndex) {
    auto folded = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string open = folded(openUserIndex.string());
    const auto sets = platform::FindFiles(UserLogFolder(), "*.set");
    for (const auto& set : sets) {
        if (!open.empty() && folded(set.string()) == open) continue;
        CompressLogSet(true, set);
        if (Stopping()) return;
    }
    if (!sets.empty()) m_bCompressUserLogs = false;
}

void CLogHousekeeping::TrimLogFolder(uint64_t low, uint64_t high) {
    auto free = FreeSpace(AutoLogFolder());
    if (!free || *free > low) return;
    std::vector<std::string> names;
    for (const auto& archive : platform::FindFiles(AutoLogFolder(), "*.sez")) names.push_back(archive.filename().string());
    std::sort(names.begin(), names.end());  // byte order: the oldest date first, "-1" before "."
    for (const auto& name : names) {
        if (!free || *free >= high) return;
        const fs::path archive = AutoLogFolder() / name;
        if (platform::NamedMutex::Exists(LogSetInUseName(archive))) continue;
        std::error_code ec;
        fs::remove(archive, ec);
        free = FreeSpace(AutoLogFolder());
    }
}

void CLogHousekeeping::Pass(const fs::path& openAutoIndex, const fs::path& openUserIndex) {
    if (m_bCompressAutoLogs) {
        CompressOldAutoLogs(openAutoIndex);
        TrimLogFolder(kTrimInHousekeepingLow, kTrimInHousekeepingHigh);
    }
    if (m_bCompressUserLogs) CompressIdleUserLogs(openUserIndex);
}

}  // namespace strivel::storage
