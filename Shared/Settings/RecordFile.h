#pragma once

// Stored records. A LengthPrefixedRecord is the record's length as 4 bytes
// big-endian, then the serialised record (its first byte the type code, its
// second the channel index plus 1). A record file holds exactly one and is
// valid only when its size is the length plus 4; anything else (torn, short,
// trailing bytes) is treated like a missing file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Export.h"

namespace strivel {

inline constexpr size_t kRecordLengthSize = 4;

// The length in front of the record.
STRIVEL_API std::string FrameRecord(std::string_view record);
// True when the bytes are exactly one LengthPrefixedRecord.
STRIVEL_API bool IsValidRecordFile(std::string_view file);
// The record behind the length of a valid record file; empty otherwise.
STRIVEL_API std::string_view RecordOf(std::string_view file);

// The whole file into out; true only for a valid record file. out keeps the
// bytes read, frame included, even when false; it is empty when the file
// could not be read.
STRIVEL_API bool ReadRecordFile(const std::filesystem::path& path, std::string& out);

// Writes the record as a record file, atomically: the old file stays whole
// until the new one is complete on disk. Tries `attempts` times, 100 ms apart.
inline constexpr int kRecordWriteAttempts = 5;
inline constexpr int kRecordWriteAttemptsLogViewer = 1;  // the log viewer's data source never waits
STRIVEL_API bool WriteRecordFile(const std::filesystem::path& path, std::string_view record, int attempts = 1,
                                 std::error_code* error = nullptr);

// Appends one LengthPrefixedRecord to an open file (log data files) and commits it.
STRIVEL_API bool AppendRecordToFile(platform::AppendFile& file, std::string_view record,
                                    std::error_code* error = nullptr);

// ---- Choosing the copy of a stored record that the start-up loads ----------

enum class StoredCopy : uint8_t {
    None,      // nothing valid was found
    LetterA,   // CurSettings/<base>a<suffix>
    LetterB,   // CurSettings/<base>b<suffix>
    Plain,     // CurSettings/<base><suffix>
    Defaults,  // DefaultSettings/<base><suffix>
};

struct StoredRecordNames {
    std::filesystem::path letterA, letterB, plain, defaults;
};

// ConfigLearn.a4, ConfigLearn.b4, ConfigLearn.4 and DefaultSettings/ConfigLearn.4
// for base "ConfigLearn." and suffix "4".
STRIVEL_API StoredRecordNames NamesOfStoredRecord(const std::filesystem::path& curSettings,
                                                  const std::filesystem::path& defaultSettings,
                                                  std::string_view base, std::string_view suffix);

struct StoredRecord {
    StoredCopy copy = StoredCopy::None;
    std::filesystem::path path;  // the file taken
    std::string file;            // its bytes, frame included; always a valid record file

    bool Found() const { return copy != StoredCopy::None; }
    // A file of the length alone: found, but there is nothing to load.
    bool IsEmpty() const { return file.size() <= kRecordLengthSize; }
    std::string_view Record() const { return RecordOf(file); }
};

// Decodes a run-curve record (type code first); its counter sum, or nothing
// when the record is no curve.
using CurveCounterSum = std::function<std::optional<int64_t>(std::string_view record)>;

// The better of the two lettered copies: of two run curves ("curveRun.") that
// both decode, the larger counter sum when both are 3 or more (b on a tie),
// else the newer; of other files the newer valid one (b only when strictly
// newer), else the other. A lone lettered copy is taken when valid; the plain
// name only when neither lettered copy exists; DefaultSettings/ when nothing
// else was found. Torn or short files are never taken. Without counterSum run
// curves are chosen like other files.
STRIVEL_API StoredRecord FindStoredRecord(const std::filesystem::path& curSettings,
                                          const std::filesystem::path& defaultSettings, std::string_view base,
                                          std::string_view suffix, const CurveCounterSum& counterSum = {});

// The record belongs to the file's channel: its second byte minus 1 equals
// the suffix read as a decimal number and cut to a byte ("sv" reads as 0).
STRIVEL_API bool RecordMatchesSuffix(std::string_view record, std::string_view suffix);

}  // namespace strivel
