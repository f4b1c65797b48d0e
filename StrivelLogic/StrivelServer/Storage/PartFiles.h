#pragma once

// Part files in PartManager/ of the data folder: <name>.pp holds a part (the
// device record, the part profiles and every channel's settings, optionally
// its reference curves), <name>.io a machine I/O set (inputs and outputs).
// Layout: version 1.2 as two bytes, a flag byte (.pp of 1.2 or later only),
// then length-prefixed records to the end of the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strivel::storage {

inline constexpr std::string_view kPartFolder = "PartManager";
inline constexpr size_t kPartNameChars = 30;

enum class PartKind : uint8_t { Part = 0, MachineIO = 2 };

// Flag bits of a part.
inline constexpr uint8_t kPartCurvesStored = 1;
inline constexpr uint8_t kPartAskForCurves = 2;
inline constexpr uint8_t kPartLoadCurvesAlways = 4;

struct PartFile {
    uint8_t major = 1;
    uint8_t minor = 2;
    uint8_t flags = 0;
    std::vector<std::string> records;  // each a serialised record, type code first
};

enum class PartReadStatus {
    Ok,
    Missing,    // no such file, or it cannot be read
    Unusable,   // version 0.0: the clients are told
    Malformed,  // a record that does not fit what is left of the file
};

struct PartReadResult {
    PartReadStatus status = PartReadStatus::Missing;
    PartFile file;
};

std::string EncodePartFile(PartKind kind, uint8_t flags, const std::vector<std::string>& records);
// The whole file is checked before anything is handed on: a record of length
// 0 or one cut short makes the file Malformed.
PartReadResult DecodePartFile(std::string_view bytes, PartKind kind);

// A part carries configuration only: the records a save writes of its kind
// (.pp: device, part profiles, channel settings, reference curves; .io: the
// machine inputs and outputs). The code of the first record of any other
// kind, or nullopt when every record is one of them. Part data that comes in
// a command (length-prefixed records, cut as the loader cuts them) is checked
// with the buffer form.
std::optional<uint8_t> ForeignRecord(const std::vector<std::string>& records, PartKind kind);
std::optional<uint8_t> ForeignRecordIn(std::string_view lengthPrefixed, PartKind kind);
// The same for the bytes of a whole part file (version and flag byte first).
std::optional<uint8_t> ForeignRecordInFile(std::string_view bytes, PartKind kind);

// What a load request comes to, from the file's flags, item 33 of the running
// unit's device record and the client's answer and permission.
enum class PartLoadDecision { NeedsLearn, AskOperator, Load };
PartLoadDecision DecidePartLoad(uint8_t fileFlags, uint8_t deviceItem33, uint8_t permitted, uint8_t answer);

class CPartStore {
public:
    explicit CPartStore(std::filesystem::path dataFolder) : m_Folder(std::move(dataFolder) / kPartFolder) {}

    // The name as it is stored: cut to 30 characters, and only a plain file
    // name; nullopt for an empty or refused name.
    static std::optional<std::string> PartName(std::string_view requested);

    const std::filesystem::path& Folder() const { return m_Folder; }
    std::filesystem::path PathOf(std::string_view name, PartKind kind) const;

    // Replaces the file atomically; the folder is made when missing.
    bool WritePartFile(std::string_view name, PartKind kind, uint8_t flags, const std::vector<std::string>& records);
    PartReadResult ReadPartFile(std::string_view name, PartKind kind) const;

    // Kind 0 lists "*.pp", kind 2 "*.io", others nothing. With an empty
    // separator the whole file names are run together, else the names without
    // their extension, each followed by the separator.
    std::string ListPartFiles(uint8_t kind, std::string_view separator) const;

private:
    std::filesystem::path m_Folder;
};

}  // namespace strivel::storage
