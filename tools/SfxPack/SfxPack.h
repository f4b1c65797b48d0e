#pragma once

// Writes installer archives (test and demo tooling): the payload of the
// self-extracting installer, appended to a copy of the installer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxpack {

struct PackEntry {
    std::string name;    // file name
    std::string folder;  // "\" for the top, else "Sub\Folder\"
    std::string bytes;   // the file's content
    uint32_t mode = 0644;  // its permission bits
};

// "1.11" carries each file's mode; "1.10" (older installers) none.
enum class ArchiveFormat { WithModes, WithoutModes };

// The archive bytes for a data area that starts at `baseOffset` in the file.
std::string BuildArchive(uint64_t baseOffset, const std::vector<PackEntry>& entries,
                         ArchiveFormat format = ArchiveFormat::WithModes);

// Every file under `folder`, with its relative folder and its mode.
std::vector<PackEntry> EntriesOf(const std::filesystem::path& folder);

// Copies `program` to `output` and appends the archive of `entries`.
bool WriteInstaller(const std::filesystem::path& program, const std::filesystem::path& output,
                    const std::vector<PackEntry>& entries, std::string* error);

}  // namespace sfxpack
