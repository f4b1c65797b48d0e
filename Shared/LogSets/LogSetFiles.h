#pragma once

// What the logic and the operator side agree on about the files of a log set:
// which data files an index names, the files that make up a set when it is
// packed or deleted, and the in-use mark that keeps a set from being packed
// away while someone reads it.
//
// The in-use mark of a set is a named mutex (platform::NamedMutex, a lock
// file held with flock): its name is the set's full path without its
// four-character extension, every '/' written as '-'. So 2025-01-05.set and
// 2025-01-05.sez of one folder share one mark. The operator program holds it
// while it shows a set; the logic's packing takes it (and so skips a set that
// someone holds) and its clean-up of old archives leaves a held one alone.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"
#include "Platform/NamedMutex.h"

namespace strivel::logsets {

inline constexpr int kChannels = 20;

// Not empty, not "." or "..", no separator ('/' or '\'), no control character:
// a name that stays inside the folder it is joined to.
STRIVEL_API bool IsPlainFileName(std::string_view name);

// The data file a line of an index names: the text before the line's first
// comma (the whole line when it has none, a trailing CR dropped) when it ends
// in ".sav" and is a plain file name; empty otherwise (the header line, an
// empty line, a name that would lead out of the set's folder).
STRIVEL_API std::string DataFileNameOfLine(std::string_view line);

// The files of the set of `indexPath`, in packing order: the index itself, the
// data files its lines name (a name repeated on the next line once), then
// those side files that exist beside it (.lgc, .cti, .ct0 to .ct19). Empty
// when the index cannot be read.
STRIVEL_API std::vector<std::string> FilesOfLogSet(const std::filesystem::path& indexPath);

// The name of the in-use mark of the set at `setPath` (.set or .sez).
STRIVEL_API std::string LogSetInUseName(const std::filesystem::path& setPath);

// Takes the in-use mark of the set; null when another holder has it (or it
// cannot be made), with the reason in `result`.
STRIVEL_API std::unique_ptr<platform::NamedMutex> HoldLogSetInUse(const std::filesystem::path& setPath,
                                                                  platform::NamedMutex::Result* result = nullptr);

// True when someone holds the in-use mark of the set now.
STRIVEL_API bool IsLogSetInUse(const std::filesystem::path& setPath);

}  // namespace strivel::logsets
