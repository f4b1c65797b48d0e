/*
 * Encodes and decodes part files, checks that their records are of the kinds a part may carry, and
 * stores them by name in one folder. A write goes from records through EncodePartFile to an atomic
 * replacement; a read takes the whole file and hands it to DecodePartFile, whose status must be
 * looked at before the records are used. The ForeignRecord functions are a separate check that
 * reading does not perform, so a caller has to run it before posting records. DecidePartLoad
 * touches no file and turns flags, permission and answer into the next step.
 */
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"

#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace strivel::storage {

namespace {

constexpr uint64_t kLargestPartFile = 64 * 1024 * 1024;

// From 1.2 on, by the major number first: 1.1 has no flag byte, 1.2 and 2.0 have one.
bool HasFlagByte(uint8_t major, uint8_t minor) { return major > 1 || (major == 1 && minor >= 2); }

// A list of what is allowed: a code that is not named here counts as foreign, so a new kind of
// part record must be added before the checks accept it.
bool BelongsToPart(uint8_t code, PartKind kind) {
    if (kind == PartKind::MachineIO) return code == CMD_CONFIG_MACHINE_INPUTS || code == CMD_CONFIG_MACHINE_OUTPUTS;
    switch (code) {
    case CMD_CONFIG_DEVICE:
    case CMD_PART_PROFILE_OPTIONS:
    case CMD_PART_PROFILE_DATA:
    case CMD_CONFIG_DISTANCE:
    case CMD_CONFIG_TIME:
    case CMD_CONFIG_LEARN:
    case CMD_CONFIG_POST_ANALYSIS:
    case CMD_CONFIG_GUI:
    case CMD_LEARN_CURVE:
        return true;
    default:
        return false;
    }
}

// Both extensions have three characters, and ListPartFiles cuts off exactly three.
std::string_view Extension(PartKind kind) { return kind == PartKind::Part ? ".pp" : ".io"; }

}  // namespace

// The version written must stay one for which HasFlagByte is true, because a part's flag byte is
// written unconditionally. Records must not be empty: a length of 0 is what DecodePartFile
// rejects.
std::string EncodePartFile(PartKind kind, uint8_t flags, const std::vector<std::string>& records) {
    ByteWriter out;
    out.U8(1).U8(2);
    if (kind == PartKind::Part) out.U8(flags);
    for (const auto& record : records) out.U32BE(uint32_t(record.size())).Bytes(record);
    return out.Take();
}

PartReadResult DecodePartFile(std::string_view bytes, PartKind kind) {
    PartReadResult result;
    ByteReader in(bytes);
    result.file.major = in.U8().value_or(0);
    result.file.minor = in.U8().value_or(0);
    result.file.flags = 0;
    // Missing bytes read as 0, so an empty file ends up here as well, as Unusable and not as
    // Malformed.
    if (result.file.major == 0 && result.file.minor == 0) {
        result.status = PartReadStatus::Unusable;
        return result;
    }
    // Set in advance so that each early return below reports it; Ok is assigned once the last
    // record has fitted exactly. After a failure the records read so far are still in the result.
    result.status = PartReadStatus::Malformed;
    if (kind == PartKind::Part && HasFlagByte(result.file.major, result.file.minor)) {
        const auto flags = in.U8();
        if (!flags) return result;
        result.file.flags = *flags;
    }
    while (in.Remaining() > 0) {
        const auto length = in.U32BE();
        if (!length || *length == 0) return result;
        const auto record = in.String(*length);
        if (!record) return result;
        result.file.records.push_back(std::move(*record));
    }
    result.status = PartReadStatus::Ok;
    return result;
}

std::optional<uint8_t> ForeignRecord(const std::vector<std::string>& records, PartKind kind) {
    for (const auto& record : records) {
        if (record.empty()) continue;  // no code, nothing that could be posted
        const auto code = uint8_t(record[0]);
        if (!BelongsToPart(code, kind)) return code;
    }
    return std::nullopt;
}

// Cuts records as leniently as the loader does, where DecodePartFile would refuse them. With a
// length of 10 and 3 bytes left, the 3 bytes count as a record and their first byte is checked. A
// tail shorter than a length field is ignored, and a record of length 0 is passed over.
std::optional<uint8_t> ForeignRecordIn(std::string_view lengthPrefixed, PartKind kind) {
    ByteReader in(lengthPrefixed);
    while (in.Remaining() >= 4) {
        const uint64_t length = *in.U32BE();
        // A last record cut short is posted as far as it goes: its code counts.
        const auto body = in.String(size_t(std::min<uint64_t>(length, in.Remaining())));
        if (!body || body->empty()) continue;
        const auto code = uint8_t((*body)[0]);
        if (!BelongsToPart(code, kind)) return code;
    }
    return std::nullopt;
}

std::optional<uint8_t> ForeignRecordInFile(std::string_view bytes, PartKind kind) {
    // Both size checks come before the bytes are used, as neither indexing a string_view nor a
    // start beyond its end is allowed.
    if (bytes.size() < 2) return std::nullopt;
    const bool flagged = kind == PartKind::Part && HasFlagByte(uint8_t(bytes[0]), uint8_t(bytes[1]));
    const size_t recordsAt = flagged ? 3 : 2;
    if (bytes.size() < recordsAt) return std::nullopt;
    return ForeignRecordIn(bytes.substr(recordsAt), kind);
}

// File flag 1 with item 33 bit 2 leads to the question: permitted with answer 0 gives AskOperator,
// permitted with another answer Load, not permitted NeedsLearn. This comes before the load-always
// flag, so file flags 5 without permission still give NeedsLearn, while flags 4 give Load.
PartLoadDecision DecidePartLoad(uint8_t fileFlags, uint8_t deviceItem33, uint8_t permitted, uint8_t answer) {
    const bool ask = (fileFlags & kPartCurvesStored) && (deviceItem33 & kPartAskForCurves);
    if (ask) {
        if (!permitted) return PartLoadDecision::NeedsLearn;
        return answer == 0 ? PartLoadDecision::AskOperator : PartLoadDecision::Load;
    }
    return (fileFlags & kPartLoadCurvesAlways) || permitted ? PartLoadDecision::Load : PartLoadDecision::NeedsLearn;
}

std::optional<std::string> CPartStore::PartName(std::string_view requested) {
    // Cut first and checked afterwards, so that the check applies to the name as it will be used
    // in the path.
    std::string name = CutToCharacters(requested, kPartNameChars);
    if (!IsSingleComponent(name)) return std::nullopt;
    return name;
}

std::filesystem::path CPartStore::PathOf(std::string_view name, PartKind kind) const {
    return m_Folder / (std::string(name) + std::string(Extension(kind)));
}

bool CPartStore::WritePartFile(std::string_view name, PartKind kind, uint8_t flags,
                               const std::vector<std::string>& records) {
    if (!IsSingleComponent(name)) return false;
    std::error_code ec;
    // The result is not looked at: if the folder is still missing, the write below fails and
    // reports it.
    std::filesystem::create_directory(m_Folder, ec);
    if (platform::WriteFileAtomic(PathOf(name, kind), EncodePartFile(kind, flags, records), &ec)) return true;
    platform::DebugTrace("Storage: cannot write part " + std::string(name) + ": " + ec.message());
    return false;
}

PartReadResult CPartStore::ReadPartFile(std::string_view name, PartKind kind) const {
    // The default result carries the status Missing, so a refused name looks to the caller like a
    // file that does not exist.
    if (!IsSingleComponent(name)) return {};
    std::string bytes;
    if (!platform::ReadWholeFile(PathOf(name, kind), bytes, kLargestPartFile)) return {};
    return DecodePartFile(bytes, kind);
}

std::string CPartStore::ListPartFiles(uint8_t kind, std::string_view separator) const {
    // Checked before the cast below, because Extension treats any value other than Part as the I/O
    // kind.
    if (kind != uint8_t(PartKind::Part) && kind != uint8_t(PartKind::MachineIO)) return {};
    const std::string pattern = "*" + std::string(Extension(PartKind(kind)));
    std::string list;
    for (const auto& file : platform::FindFiles(m_Folder, pattern)) {
        const std::string name = file.filename().string();
        if (separator.empty()) list += name;
        else list += name.substr(0, name.size() - 3) + std::string(separator);
    }
    return list;
}

}  // namespace strivel::storage
