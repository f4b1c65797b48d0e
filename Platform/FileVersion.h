#pragma once

// The version mark of the system's own files: a note section ".note.strivel"
// that each binary carries (STRIVEL_FILE_VERSION_NOTE), holding the company
// name and the four numbers of the file version, read back from the file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Export.h"

namespace platform {

struct FileVersion {
    std::array<uint16_t, 4> number{};
    std::string company;
};

inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr size_t kVersionCompanyChars = 64;

// The note's bytes as they lie in the section: an ELF note named "Strivel".
struct FileVersionNote {
    uint32_t nameSize = 8;
    uint32_t descSize = 8 + kVersionCompanyChars;
    uint32_t type = kVersionNoteType;
    char name[8] = {'S', 't', 'r', 'i', 'v', 'e', 'l', 0};
    uint16_t number[4] = {};
    char company[kVersionCompanyChars] = {};
};
static_assert(sizeof(FileVersionNote) == 12 + 8 + 8 + kVersionCompanyChars);

// The version mark of an ELF file; none when the file cannot be read, is no
// ELF file of this machine's class, or carries no mark.
STRIVEL_API std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file);

// The file that holds the code at `address` (a program or a loaded module).
STRIVEL_API std::filesystem::path FileOfAddress(const void* address);

}  // namespace platform

// One per binary, in a source file of its own: the version and company mark.
#define STRIVEL_FILE_VERSION_NOTE(COMPANY, A, B, C, D)                                              \
    __attribute__((section(".note.strivel"), used, aligned(4))) static const platform::FileVersionNote \
        kStrivelFileVersionNote = {8, 8 + platform::kVersionCompanyChars, platform::kVersionNoteType, \
                                   {'S', 't', 'r', 'i', 'v', 'e', 'l', 0}, {A, B, C, D}, COMPANY}

namespace platform {

// "%d.%d.%d.%d" of the file's mark when its company name, lower-cased, holds
// both texts (given in lower case); else empty.
STRIVEL_API std::string FileVersionText(const std::filesystem::path& file, std::string_view makerName,
                                        std::string_view legalForm);

}  // namespace platform
