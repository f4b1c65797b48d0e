/*
 * Packs finished log sets into archives and deletes old automatic archives when the log drive runs
 * short. Pass acts on the two atomic flags: old automatic sets are packed and their folder is then
 * trimmed, and after that idle manual sets are packed. Both walks hand one index at a time to
 * CompressLogSet, which adds the set's files, closes the archive, reads its list back and deletes
 * the loose files last. The stop flag is polled between files and between sets, so a walk can end
 * early.
 */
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

void Trace(const std::string& text) { platform::DebugTrace("Storage: " + text); }

}  // namespace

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
    // The mark stays in this local until the function returns, so it also covers the deletion of
    // the loose files.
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
        // Measured again before each file, since the archive grows as files are added. Exactly
        // 50,000,000 bytes refuses and 50,000,001 goes on; an unreadable value refuses too, unlike
        // in IsDiskLow.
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
    // Without deletion the answer rests on CloseArchive and the read-back below is skipped. A stop
    // here also returns true, with archive and loose files side by side.
    if (!deletePacked || Stopping()) return true;
    // The set's own files go only once the archive reads back with every one of them.
    std::vector<std::string> stored;
    // The lists must agree in count, names and order.
    if (!packer.ListArchive(archive.string(), &stored) || stored != files) {
        Trace("the archive " + archive.string() + " does not read back whole; the set's files stay");
        return false;
    }

    Trace("Compress file worked, delete files");
    for (const auto& name : files) {
        if (Stopping()) break;
        std::error_code ec;
        // remove gives false without an error code for a file already gone, so that case is not
        // reported. A failed deletion leaves the result true, because the archive is whole.
        if (!fs::remove(folder / name, ec) && ec)
            AppendErrorFile(m_Options.dataFolder,
                            "Delete file error - " + std::to_string(ec.value()) + " - " + (folder / name).string(), Now());
    }
    return true;
}

void CLogHousekeeping::CompressOldAutoLogs(const fs::path& openAutoIndex) {
    std::string excluded = openAutoIndex.filename().string();
    // With no set open, today's plain set is spared, which OpenAutoLogSet can still continue; a
    // numbered one such as day-1 is packed.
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
        // Whole paths are compared, since the open manual set may lie in another folder under the
        // same file name.
        if (!open.empty() && folded(set.string()) == open) continue;
        CompressLogSet(true, set);
        if (Stopping()) return;
    }
    // A stopped walk returns before this line and so keeps its request.
    if (!sets.empty()) m_bCompressUserLogs = false;
}

void CLogHousekeeping::TrimLogFolder(uint64_t low, uint64_t high) {
    auto free = FreeSpace(AutoLogFolder());
    // With limits of 500,000,000 and 750,000,000, a drive with 600,000,000 bytes free loses
    // nothing, while one with 480,000,000 loses archives until 750,000,000 are free.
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
        // Read again even after a failed removal, so the loop moves on to the next name; an
        // unreadable value ends it.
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
