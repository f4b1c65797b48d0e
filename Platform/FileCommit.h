#pragma once

// Committing files that were written by someone else's writer (a library
// that writes an archive) and putting them in place in one step.

#include <filesystem>
#include <system_error>

#include "Platform/Export.h"

namespace platform {

// Flushes the file's data to the medium.
STRIVEL_API bool CommitFile(const std::filesystem::path& path, std::error_code* error = nullptr);

// Renames `from` over `to` (same folder), then commits the folder's entry list,
// so a reader sees the old file or the complete new one.
STRIVEL_API bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                             std::error_code* error = nullptr);

}  // namespace platform
