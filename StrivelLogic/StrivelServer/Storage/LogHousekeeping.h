#pragma once

// Packing finished log sets into archives (.sez), keeping the log drive from
// filling up, and the free-space test that keeps sets from being opened on a
// nearly full drive. The housekeeping thread runs the passes; the command
// loop packs too (capability study, log viewer) and tests the disk.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DiskSpace.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/LogSets/LogSetFiles.h"

namespace strivel::storage {

inline constexpr std::string_view kAutoLogFolder = "StrivelAutoLogs";
inline constexpr std::string_view kUserLogFolder = "StrivelLogs";

// Free bytes of the log drive.
inline constexpr uint64_t kPackingFailsAtOrBelow = 50'000'000;
inline constexpr uint64_t kDiskLowBelow = 75'000'000;
inline constexpr uint64_t kTrimAtNewDataFileLow = 100'000'000;
inline constexpr uint64_t kTrimAtNewDataFileHigh = 200'000'000;
inline constexpr uint64_t kTrimInHousekeepingLow = 500'000'000;
inline constexpr uint64_t kTrimInHousekeepingHigh = 750'000'000;

// The in-use mark of a set and the files that make it up are one contract
// with the operator side (Shared/LogSets/LogSetFiles.h).
using logsets::FilesOfLogSet;
using logsets::LogSetInUseName;

class CLogHousekeeping {
public:
    struct Options {
        std::filesystem::path dataFolder;
        platform::FreeSpaceProbe freeSpace = platform::FreeBytes;
        std::string packerModule = kCompressionModule;
        const std::atomic<uint8_t>* stop = nullptr;  // the unit's stop flag; may be null
        std::function<int64_t()> now;                // seconds; the system clock when empty
    };

    explicit CLogHousekeeping(Options options);

    std::filesystem::path AutoLogFolder() const { return m_Options.dataFolder / kAutoLogFolder; }
    std::filesystem::path UserLogFolder() const { return m_Options.dataFolder / kUserLogFolder; }
    const std::filesystem::path& DataFolder() const { return m_Options.dataFolder; }
    const std::string& PackerModule() const { return m_Options.packerModule; }
    int64_t Now() const;
    bool Stopping() const { return m_Options.stop && *m_Options.stop; }

    // Below 75,000,000 free bytes. A drive whose free space cannot be read is
    // not called low: the writes that follow report their own failures.
    bool IsDiskLow(const std::filesystem::path& path) const;

    // Packs the set of `indexPath` into the archive beside it (the index name
    // with its last character replaced by 'z'); with deletePacked its files are
    // then deleted. A set whose in-use mark another holder has is left alone;
    // the mark is held while packing. A set that cannot be packed whole keeps
    // all its files and leaves no new archive. True only when the archive now
    // holds the whole set: callers delete or send the set on that answer.
    bool CompressLogSet(bool deletePacked, const std::filesystem::path& indexPath);

    // Every automatic set but the open one (or, with none open, today's).
    void CompressOldAutoLogs(const std::filesystem::path& openAutoIndex);
    // Every manual set but the open one; clears m_bCompressUserLogs when the
    // folder held any set.
    void CompressIdleUserLogs(const std::filesystem::path& openUserIndex);
    // At or below `low` free bytes, deletes automatic-log archives, oldest
    // name first, until `high` is reached. Archives in use are kept.
    void TrimLogFolder(uint64_t low, uint64_t high);

    // One housekeeping pass over the flags below.
    void Pass(const std::filesystem::path& openAutoIndex, const std::filesystem::path& openUserIndex);

    // Set when the housekeeping thread starts and at every day change of the
    // automatic set; never cleared.
    std::atomic<bool> m_bCompressAutoLogs{false};
    // Set when a manual set was closed whole.
    std::atomic<bool> m_bCompressUserLogs{false};

private:
    std::optional<uint64_t> FreeSpace(const std::filesystem::path& path) const;

    Options m_Options;
};

}  // namespace strivel::storage
