#pragma once

// Reading a log set back: its index (.set) names the set's data files (.sav)
// in the order they were written, and each data file is a run of records,
// each the record's length as 4 bytes big-endian followed by one serialised
// command. A single data file may be read on its own too.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace replay {

// The data files an index names, in its order, each in the index's own
// folder. A name that would lead out of that folder is refused. False with
// `error` when the index cannot be read or names no data file.
bool ReadIndex(const std::filesystem::path& indexPath, std::vector<std::filesystem::path>& dataFiles,
               std::string* error);

// Appends the records of one data file. A torn end (a length running past
// the file, as after a crash while writing) ends the file: the whole records
// before it are kept and `error` tells where it stopped.
bool ReadDataFile(const std::filesystem::path& path, std::vector<std::string>& records, std::string* error);

// The records of a set named by its index, or of a single data file (.sav).
// Data files that cannot be read are reported in `error` and skipped; false
// only when nothing could be read.
bool ReadLogSet(const std::filesystem::path& path, std::vector<std::string>& records, std::string* error);

}  // namespace replay
