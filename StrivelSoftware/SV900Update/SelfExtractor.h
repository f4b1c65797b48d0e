#pragma once

// The installer's payload: an archive appended to the installer's own
// program file. One zlib stream per file, then the directory, then the
// trailer: the entry count, "1.10" and "!VARK_SFX!" (integers little-endian).
// Directory entry, in file order: data offset, inflated size, compressed
// size (u32 each), the name and its length (u32), the folder ("\" for the top,
// else relative and ending with "\") and its length (u32). The directory is
// read backwards from the count, so each length follows its text. Version
// "1.11" puts each file's mode (u32, its permission bits) before the data
// offset; a "1.10" archive carries none and its files get the usual mode.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Result codes.
enum : int {
    EXTRACT_CANNOT_OPEN = 1000,
    EXTRACT_NOT_ARCHIVE = 1001,
    EXTRACT_OK = 1002,
    EXTRACT_EMPTY = 1004,
    EXTRACT_SOME_FAILED = 1005,
    EXTRACT_CANNOT_REOPEN = 1006,
};

// Progress callback codes.
enum : int {
    EXTRACT_CB_FILE_START = 1000,
    EXTRACT_CB_FILE_DONE = 1001,
    EXTRACT_CB_PROGRESS = 1002,
};

inline constexpr char kArchiveMagic[] = "!VARK_SFX!";
inline constexpr char kArchiveVersion[] = "1.10";
inline constexpr char kArchiveVersionWithModes[] = "1.11";
inline constexpr size_t kMaxArchiveEntries = 256;
inline constexpr size_t kMaxArchiveText = 1000;

struct stArchiveEntry {
    std::string name;    // one file name
    std::string folder;  // as stored, "\" separated
    uint32_t inflatedSize = 0;
    uint32_t compressedSize = 0;
    uint32_t dataOffset = 0;
    uint32_t mode = 0;  // permission bits; 0 when the archive gives none
};

using ExtractCallback = void (*)(int code, const void* data, void* user);

class CSelfExtractor {
public:
    // The archive appended to this program's own file.
    CSelfExtractor();
    // The archive at the end of `path`.
    explicit CSelfExtractor(std::filesystem::path path);
    virtual ~CSelfExtractor();

    // Reads the trailer and the directory. An archive whose count, lengths,
    // names, folders or data ranges do not fit the file is not an archive
    // (EXTRACT_NOT_ARCHIVE): nothing is read past its bounds.
    int ReadDirectory(const std::filesystem::path& path);
    // Inflates every entry under `target`, from the last row to the first.
    int Extract(const std::filesystem::path& target, ExtractCallback callback = nullptr, void* user = nullptr);
    // One row; a stream that does not end where and as its row says is a
    // failure, and its partial file is removed. The file gets its row's
    // permission bits (set-id bits never).
    int ExtractFile(std::FILE* archive, size_t index, const std::filesystem::path& target);

    const std::vector<stArchiveEntry>& Entries() const { return m_entries; }
    uint32_t DirectoryLength() const { return m_nDirectoryLength; }

    // Percent of a row done: 100 for a zero size, i*100/c up to 10,000,000,
    // i/(c/100) above (unsigned 32-bit arithmetic).
    static uint32_t Percent(uint32_t inflatedInput, uint32_t compressed);

private:
    std::filesystem::path m_path;
    std::vector<stArchiveEntry> m_entries;
    uint32_t m_nDirectoryLength = 0;
    ExtractCallback m_callback = nullptr;
    void* m_user = nullptr;
};

// The relative path of a stored folder ("\" alone is the top), or false when
// it is absolute, climbs with "..", or holds an empty or unsafe component.
bool ArchiveFolderPath(const std::string& folder, std::filesystem::path* out);
// A stored name is one plain file name.
bool IsArchiveFileName(const std::string& name);
