#pragma once

// The logic-state file SV8LogicChan.dsv / .esv, written alternately so that a
// torn save leaves the other copy: measuring modes and reference counts of the
// channel groups, the channel and group records of the channel block, the
// customer analyzer's state and the names of the current part and I/O set.
//
// Version 6 record: version, mode of group 0, mode of group 1, count R0 of
// group 0, count R1 of group 1 (low bytes), R0 channel records of 78 bytes,
// with unit mode 20 R1 more from channel 1, 3 group records of 41 bytes, the
// analyzer's state, then each name as a 16-bit big-endian length and its bytes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Bytes.h"
#include "StrivelLogic/StrivelServer/Storage/ChannelHistory.h"
#include "StrivelLogic/StrivelServer/Storage/SigmaFile.h"

namespace strivel::storage {

inline constexpr uint8_t kLogicStateVersion = 6;
inline constexpr int kStateChannels = 20;
inline constexpr int kStateGroups = 3;
inline constexpr size_t kChannelRecordSize = 78;
inline constexpr size_t kOldChannelRecordSize = 37;  // versions 0 to 4
inline constexpr size_t kGroupRecordSize = 41;
// Fields of a channel record that the loader sets.
inline constexpr size_t kChannelInUseAt = 30;        // ChannelStateRecord::channelEnabled, 1 while the channel is used
inline constexpr size_t kChannelPromptAt = 34;       // 34 and 35: open operator prompts
inline constexpr size_t kChannelClearedBeforeV6 = 47;

using ChannelRecord = std::array<uint8_t, kChannelRecordSize>;
using GroupRecord = std::array<uint8_t, kGroupRecordSize>;

// The fields of the channel block that the state file holds.
struct LogicStateTables {
    std::array<int32_t, 2> measureMode{1, 1};
    std::array<int32_t, 2> refCount{1, 1};
    std::array<ChannelRecord, kStateChannels> channelRec{};
    std::array<GroupRecord, kStateGroups> groupRec{};
    std::array<uint8_t, kStateChannels> referenceWanted{};
    bool multiReference = false;
    std::optional<std::string> partName;  // the current part profile's name; nullopt: no profile
    std::string ioPartName;
    // Set by a load in unit modes 1, 10 and 20: the unit record's item 1 takes it.
    std::optional<int32_t> loadedRefCount;
};

struct LogicStateHooks {
    // The customer analyzer's state, appended in place; empty when it is not loaded.
    std::function<void(ByteWriter&)> saveAnalyzerState;
    // Reads its state from the reader's position and moves on; false: the record is malformed.
    std::function<bool(ByteReader&)> loadAnalyzerState;
    // PartManager/<name>.pp and .io of the data folder exist.
    std::function<bool(const std::string&)> partExists;
    std::function<bool(const std::string&)> ioPartExists;
};

std::string EncodeLogicState(const LogicStateTables& tables, uint8_t unitMode, const LogicStateHooks& hooks = {});

// Reads a stored record (hasVersion: the d and e names, else a version-0
// record) into the tables. False when the record ends before a field it must
// hold or announces more channel records than the block has; the tables are
// then unchanged and the caller resets the channel records.
bool DecodeLogicState(std::string_view record, bool hasVersion, uint8_t unitMode, LogicStateTables& tables,
                      const LogicStateHooks& hooks = {});

// The files in CurSettings/ and their alternation. One thread at a time.
class CLogicStateFiles {
public:
    explicit CLogicStateFiles(std::filesystem::path curSettings) : m_CurSettings(std::move(curSettings)) {}

    // Writes SV8LogicChan.<letter>sv and switches the letter; with sigma, then
    // writes the sigma file under the letter as it now stands.
    bool SaveLogicState(std::string_view record, const SigmaTables* sigma = nullptr);

    struct StoredState {
        std::filesystem::path path;
        std::string record;
        bool hasVersion = false;
    };
    // The newest valid stored state: of .dsv and .esv the newer (e only when
    // strictly newer), else the other; without them .asv and .bsv likewise;
    // without those the name without suffix.
    std::optional<StoredState> FindLogicState() const;

    // The whole start-up read: the state, the histories of the channels in
    // use, the sigma file. False when no valid state was found or it was malformed.
    bool LoadLogicState(uint8_t unitMode, LogicStateTables& tables, std::array<ChannelHistory, kStateChannels>& histories,
                        SigmaTables& sigma, const LogicStateHooks& hooks = {}) const;

    char StateLetter() const { return m_chStateLetter; }

private:
    std::filesystem::path m_CurSettings;
    char m_chStateLetter = 'd';
};

}  // namespace strivel::storage
