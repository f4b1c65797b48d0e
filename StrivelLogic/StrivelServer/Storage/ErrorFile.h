#pragma once

// error.txt in the data folder: the hard errors of the logic, appended as
// the local time's ctime line, the message and a blank line, with CR LF ends.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace strivel::storage {

inline constexpr std::string_view kErrorFileName = "error.txt";

// One entry, written and committed in one call; false (and a debug trace)
// when the file cannot be written, in which case the entry is dropped.
bool AppendErrorFile(const std::filesystem::path& dataFolder, std::string_view message, int64_t now);

}  // namespace strivel::storage
