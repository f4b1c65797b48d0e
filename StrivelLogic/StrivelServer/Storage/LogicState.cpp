/*
 * Turns the logic's state tables into one stored record and back, and keeps that record in files
 * that are written in turn. A save takes a record that EncodeLogicState built, writes it under the
 * current letter and switches the letter. A load runs the other way: FindLogicState picks a stored
 * copy, DecodeLogicState fills the tables, and their counts then decide which channel histories
 * are read before the sigma tables. Encoding and decoding must be given the same unit mode, since
 * it decides whether group-one records are in the record.
 */
#include "StrivelLogic/StrivelServer/Storage/LogicState.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Platform/Trace.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

constexpr std::string_view kStateBase = "SV8LogicChan.";

bool GroupOneStored(uint8_t unitMode) { return unitMode == 20; }
bool CountApplied(uint8_t unitMode) { return unitMode == 1 || unitMode == 10 || unitMode == 20; }

// Writes the flag as a 32-bit little-endian 1, bytes 30 to 33. The prompt bytes begin right behind
// it at 34 and stay untouched.
void SetInUse(ChannelRecord& record) {
    record[kChannelInUseAt] = 1;
    record[kChannelInUseAt + 1] = record[kChannelInUseAt + 2] = record[kChannelInUseAt + 3] = 0;
}

// The length is cut together with the text, so the 16-bit prefix matches the bytes that follow
// even for a name above 65535 bytes.
void WriteName(ByteWriter& out, std::string_view name) {
    const size_t length = std::min<size_t>(name.size(), 0xFFFF);
    out.U16BE(uint16_t(length)).Bytes(name.substr(0, length));
}

// A name behind its length: up to the first zero byte or the record's end.
std::optional<std::string> ReadName(ByteReader& in) {
    const auto length = in.U16BE();
    if (!length) return std::nullopt;
    // A length that runs past the record is cut to what is left: 10 announced with 4 bytes
    // remaining reads 4. A name therefore cannot make the whole record malformed.
    const size_t available = std::min<size_t>(*length, in.Remaining());
    std::string name = *in.String(available);
    // Without a zero byte, find returns npos, and erase would throw for it. The minimum turns that
    // into the end of the string, where erase removes nothing.
    name.erase(std::min(name.find('\0'), name.size()));
    return name;
}

// The stored name, when it is a plain name whose file exists.
bool Restorable(const std::string& name, const std::function<bool(const std::string&)>& exists) {
    return IsSingleComponent(name) && exists && exists(name);
}

}  // namespace

std::string EncodeLogicState(const LogicStateTables& t, uint8_t unitMode, const LogicStateHooks& hooks) {
    // Never more records than the block holds, and each count says what follows it.
    const int r0 = std::clamp<int32_t>(t.refCount[0], 0, kStateChannels);
    // Group one starts at channel 1, so 19 records is the most that fits. The two groups overlap:
    // with counts 3 and 2 the record holds channels 0, 1, 2 and then 1, 2 again.
    const int r1 = GroupOneStored(unitMode) ? std::clamp<int32_t>(t.refCount[1], 0, kStateChannels - 1) : 0;
    ByteWriter out;
    out.U8(kLogicStateVersion).U8(uint8_t(t.measureMode[0])).U8(uint8_t(t.measureMode[1]));
    // Outside unit mode 20 the second count is stored for its value alone and no group-one records
    // follow it. The decoder relies on the same rule.
    out.U8(uint8_t(r0)).U8(GroupOneStored(unitMode) ? uint8_t(r1) : uint8_t(t.refCount[1]));
    for (int c = 0; c < r0; ++c) out.Bytes(t.channelRec[size_t(c)].data(), kChannelRecordSize);
    for (int c = 1; c <= r1; ++c) out.Bytes(t.channelRec[size_t(c)].data(), kChannelRecordSize);
    for (const auto& group : t.groupRec) out.Bytes(group.data(), kGroupRecordSize);
    // The analyzer's bytes carry no length in front. Its load hook must consume exactly what this
    // hook wrote, or the two names behind it are read from the wrong place.
    if (hooks.saveAnalyzerState) hooks.saveAnalyzerState(out);
    WriteName(out, t.partName.value_or(std::string()));
    WriteName(out, t.ioPartName);
    return out.Take();
}

// Works on a copy of the tables, which is what lets each early return leave the caller's tables as
// they were. Fields that an older version lacks keep the caller's values unless a branch below
// sets them.
bool DecodeLogicState(std::string_view record, bool hasVersion, uint8_t unitMode, LogicStateTables& tables,
                      const LogicStateHooks& hooks) {
    LogicStateTables t = tables;
    ByteReader in(record);
    const uint8_t version = hasVersion ? in.U8().value_or(0) : 0;
    if (!in.Ok()) return false;
    const size_t recordSize = version >= 5 ? kChannelRecordSize : kOldChannelRecordSize;

    if (version >= 1) {
        const auto mode0 = in.U8();
        if (!mode0) return false;
        t.measureMode[0] = *mode0;
    }
    if (version >= 4) {
        const auto mode1 = in.U8();
        if (!mode1) return false;
        t.measureMode[1] = *mode1;
    } else {
        // Records before version 4 hold one mode at most, so group one takes over the mode of
        // group zero.
        t.measureMode[1] = t.measureMode[0];
    }
    if (version < 6) {
        for (int c = 0; c < std::clamp<int32_t>(t.refCount[0], 0, kStateChannels); ++c)
            t.channelRec[size_t(c)][kChannelClearedBeforeV6] = 0;
    }

    const auto count0 = in.U8();
    if (!count0 || *count0 > kStateChannels) return false;  // the block holds 20 channel records
    // A stored count of 0 still gives one channel in use, while the read loop below uses the raw
    // count and so reads no record for it. In the other unit modes the count just says how many
    // records to read and the caller's count stays.
    if (CountApplied(unitMode)) {
        t.refCount[0] = std::max<int32_t>(*count0, 1);
        t.loadedRefCount = t.refCount[0];
        for (int c = 0; c < t.refCount[0]; ++c) SetInUse(t.channelRec[size_t(c)]);
        if (unitMode == 1 && t.refCount[0] > 1) t.multiReference = true;
    }
    // The file's own counts say how many records follow.
    int records1 = GroupOneStored(unitMode) ? t.refCount[1] : 0;
    // The byte is consumed in each unit mode to keep the reader in step, but it sets the number of
    // records in mode 20 alone. Before version 3 there is no such byte and the caller's own count
    // is used.
    if (version >= 3) {
        const auto count1 = in.U8();
        if (!count1) return false;
        if (GroupOneStored(unitMode)) records1 = *count1;
        t.refCount[1] = 1;
    }
    // The lower bound matters for old versions, where the number comes from the caller's signed
    // count and not from a byte.
    if (records1 < 0 || records1 > kStateChannels - 1) return false;

    // An old 37-byte record replaces just the front of the channel record; bytes 37 to 77 keep
    // what the tables held. Operator prompts and reference requests do not outlive a load, so they
    // are cleared after the copy.
    auto readChannel = [&](int c) {
        const auto bytes = in.Bytes(recordSize);
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), t.channelRec[size_t(c)].begin());
        t.referenceWanted[size_t(c)] = 0;
        t.channelRec[size_t(c)][kChannelPromptAt] = t.channelRec[size_t(c)][kChannelPromptAt + 1] = 0;
        return true;
    };
    for (int c = 0; c < *count0; ++c)
        if (!readChannel(c)) return false;
    // Channels in both groups are read a second time here, and the group-one copy wins.
    for (int c = 1; c <= records1; ++c)
        if (!readChannel(c)) return false;
    // Has to come after the reads, which overwrite bytes 30 to 33 with the stored flag.
    if (GroupOneStored(unitMode)) SetInUse(t.channelRec[1]);

    for (auto& group : t.groupRec) {
        if (version >= 5) {
            const auto bytes = in.Bytes(kGroupRecordSize);
            if (!bytes) return false;
            std::copy(bytes->begin(), bytes->end(), group.begin());
        } else {
            group.fill(0);
        }
    }
    if (hooks.loadAnalyzerState && !hooks.loadAnalyzerState(in)) return false;

    // The names are optional: a record may end before either one. A name that is refused or whose
    // file is gone leaves the name in the tables unchanged and does not fail the load.
    if (in.Remaining() > 0) {
        if (auto name = ReadName(in); name && Restorable(*name, hooks.partExists)) t.partName = *name;
    }
    if (in.Remaining() > 0) {
        if (auto name = ReadName(in); name && Restorable(*name, hooks.ioPartExists)) t.ioPartName = *name;
    }
    tables = std::move(t);
    return true;
}

namespace {

// The loader takes the copy written last by its time stamp. Two saves within
// one tick of the file system's clock would carry the same stamp, so the copy
// just written is moved past the other one.
void KeepNewerThanOtherCopy(const fs::path& written, const fs::path& other) {
    std::error_code ew, eo;
    const auto tw = fs::last_write_time(written, ew);
    const auto to = fs::last_write_time(other, eo);
    // Equal stamps are the usual case, but this also covers a clock that was set back: the new
    // copy then gets the other copy's later stamp plus 1 ms.
    if (ew || eo || tw > to) return;
    fs::last_write_time(written, to + std::chrono::milliseconds(1), ew);
}

}  // namespace

bool CLogicStateFiles::SaveLogicState(std::string_view record, const SigmaTables* sigma) {
    const fs::path path = m_CurSettings / (std::string(kStateBase) + m_chStateLetter + "sv");
    // The path is built before the switch, so from here on the letter names the other copy. The
    // stamp comparison and the sigma file below both depend on that.
    m_chStateLetter = m_chStateLetter == 'd' ? 'e' : 'd';
    std::error_code ec;
    bool ok = WriteRecordFile(path, record, kRecordWriteAttempts, &ec);
    if (!ok) platform::DebugTrace("Storage: cannot write " + path.string() + ": " + ec.message());
    if (ok) KeepNewerThanOtherCopy(path, m_CurSettings / (std::string(kStateBase) + m_chStateLetter + "sv"));
    // SaveSigma stands first in the condition so that it runs even when the state file could not
    // be written. The result is true when both writes succeeded.
    if (sigma) ok = SaveSigma(m_CurSettings, m_chStateLetter, *sigma) && ok;
    return ok;
}

std::optional<CLogicStateFiles::StoredState> CLogicStateFiles::FindLogicState() const {
    auto read = [&](const fs::path& path, bool hasVersion) -> std::optional<StoredState> {
        StoredState state{path, {}, hasVersion};
        std::string file;
        if (!ReadRecordFile(path, file)) return std::nullopt;
        state.record = std::string(RecordOf(file));
        return state;
    };
    // The outer optional tells whether either file of the pair was found, the inner one whether a
    // valid record was read. A pair that exists but cannot be read therefore ends the search with
    // nothing, instead of falling back to an older pair.
    auto pair = [&](char first, char second, bool hasVersion) -> std::optional<std::optional<StoredState>> {
        const fs::path a = m_CurSettings / (std::string(kStateBase) + first + "sv");
        const fs::path b = m_CurSettings / (std::string(kStateBase) + second + "sv");
        std::error_code ea, eb;
        const auto ta = fs::last_write_time(a, ea);
        const auto tb = fs::last_write_time(b, eb);
        if (ea && eb) return std::nullopt;  // neither exists
        if (ea) return read(b, hasVersion);
        if (eb) return read(a, hasVersion);
        const bool secondNewer = tb > ta;
        auto chosen = read(secondNewer ? b : a, hasVersion);
        return chosen ? chosen : read(secondNewer ? a : b, hasVersion);
    };
    if (auto found = pair('d', 'e', true)) return *found;
    if (auto found = pair('a', 'b', false)) return *found;
    return read(m_CurSettings / kStateBase, false);
}

bool CLogicStateFiles::LoadLogicState(uint8_t unitMode, LogicStateTables& tables,
                                      std::array<ChannelHistory, kStateChannels>& histories, SigmaTables& sigma,
                                      const LogicStateHooks& hooks) const {
    const auto stored = FindLogicState();
    if (!stored) return false;
    // A malformed state still gets its sigma tables, but no histories, because the counts that
    // would select the channels were not loaded.
    if (!DecodeLogicState(stored->record, stored->hasVersion, unitMode, tables, hooks)) {
        LoadSigma(m_CurSettings, sigma);
        return false;
    }
    const int r0 = std::clamp<int32_t>(tables.refCount[0], 0, kStateChannels);
    for (int c = 0; c < r0; ++c) LoadChannelHistory(m_CurSettings, uint8_t(c), histories[size_t(c)]);
    if (GroupOneStored(unitMode)) {
        // Channels below r0 were loaded by the loop above and are skipped, so that no history is
        // read twice.
        for (int c = 1; c <= std::clamp<int32_t>(tables.refCount[1], 0, kStateChannels - 1); ++c)
            if (c >= r0) LoadChannelHistory(m_CurSettings, uint8_t(c), histories[size_t(c)]);
    }
    LoadSigma(m_CurSettings, sigma);
    return true;
}

}  // namespace strivel::storage
