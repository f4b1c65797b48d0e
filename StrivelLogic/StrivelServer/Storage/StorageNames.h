#pragma once

// Names that come from clients, archives and index files become file names
// here only when they are one plain path component; and the text forms that
// the storage files share.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace strivel::storage {

// Not empty, not "." or "..", no separator ('/' or '\'), no control character.
bool IsSingleComponent(std::string_view name);

// The first `maxChars` characters of a UTF-8 text, never cutting one in two.
std::string CutToCharacters(std::string_view text, size_t maxChars);

// Text-mode output of the original platform: every "\n" becomes CR LF.
std::string ToCrLf(std::string_view text);

// The path with its last `count` characters replaced by `ending`
// (2025-01-06.set with 3 and "lgc" gives 2025-01-06.lgc).
std::filesystem::path ReplaceEnding(const std::filesystem::path& path, size_t count, std::string_view ending);

// True when `path` lies inside `folder` (both made absolute and normal, no
// symbolic link resolved); a path equal to the folder is not inside it.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folders where removable drives are mounted.
std::vector<std::filesystem::path> RemovableDriveRoots();

// A full path that a client may name for a file the unit writes: absolute and
// normal, a plain file name, inside one of `roots`.
bool IsAcceptedFullPath(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace strivel::storage
