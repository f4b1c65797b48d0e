// The record decoder: one record class per command code, with the header of
// the serialised record checked before the body is read.

#include <memory>
#include <string>

#include "Platform/Export.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CommandMapperBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Shared/Records/ObjStoredFiles.h"

namespace {

// Which index bytes a record of the code may carry.
enum class IndexRange { Channel, Group, ChannelOrAll };

// How the size byte relates to the body.
enum class SizeRule { Block, Variable, LengthPlusOne };

// What Decode must know about a code to check the two header bytes before it makes a record.
struct RecordKind {
    IndexRange index;
    SizeRule size;
    uint8_t blockSize;  // SizeRule::Block: the longest body; shorter ones are older versions
};

// Gives the header rules of a code, or false for a code that is no record, with `kind` left as it
// was. A code added here needs its class in MakeRecord too, because Decode uses that result
// without testing it for null.
bool KindOf(uint8_t code, RecordKind& kind) {
    switch (code) {
    case CMD_CONFIG_TIME: kind = {IndexRange::Channel, SizeRule::Block, CObjConfigSCTime::kBlockSize}; return true;
    case CMD_CONFIG_POST_ANALYSIS: kind = {IndexRange::Channel, SizeRule::Block, CObjConfigPostAnalysis::kBlockSize}; return true;
    case CMD_CONFIG_LEARN: kind = {IndexRange::Channel, SizeRule::Block, CObjConfigLearnRef::kBlockSize}; return true;
    case CMD_CONFIG_DISTANCE: kind = {IndexRange::Channel, SizeRule::Block, CObjConfigSCDistance::kBlockSize}; return true;
    case CMD_CONFIG_MACHINE_INPUTS: kind = {IndexRange::ChannelOrAll, SizeRule::Block, CObjConfigMachineInputs::kBlockSize}; return true;
    case CMD_CONFIG_MACHINE_OUTPUTS: kind = {IndexRange::ChannelOrAll, SizeRule::Block, CObjConfigMachineOutputs::kBlockSize}; return true;
    case CMD_RT_GENERIC: kind = {IndexRange::ChannelOrAll, SizeRule::Block, CObjRTGeneric::kBlockSize}; return true;
    case CMD_CONFIG_DEVICE: kind = {IndexRange::ChannelOrAll, SizeRule::Block, CObjConfigDevice::kBlockSize}; return true;
    // A block size of 0 is not a limit: SizeRefusal reads it under SizeRule::Block only.
    case CMD_GENERIC: kind = {IndexRange::ChannelOrAll, SizeRule::Variable, 0}; return true;
    case CMD_CONFIG_GUI: kind = {IndexRange::Channel, SizeRule::Block, CObjConfigGUI::kBlockSize}; return true;
    case CMD_PART_PROFILE_OPTIONS: kind = {IndexRange::Group, SizeRule::LengthPlusOne, 0}; return true;
    case CMD_PART_PROFILE_DATA: kind = {IndexRange::Group, SizeRule::LengthPlusOne, 0}; return true;
    case CMD_DEFAULTS_SAVE: kind = {IndexRange::ChannelOrAll, SizeRule::Block, CObjDefault::kBlockSize}; return true;
    case CMD_DOCUMENT_FLAG: kind = {IndexRange::ChannelOrAll, SizeRule::Block, 1}; return true;
    case CMD_STORE_LOG_FILE: kind = {IndexRange::ChannelOrAll, SizeRule::Variable, 0}; return true;
    case CMD_LIST_LOG_FILES: kind = {IndexRange::ChannelOrAll, SizeRule::Variable, 0}; return true;
    default: return false;
    }
}

// Makes the empty record that Decode then fills from the body. Codes must match those in KindOf.
std::unique_ptr<CObjConfig> MakeRecord(uint8_t code, uint8_t unitMode) {
    switch (code) {
    case CMD_CONFIG_TIME: return std::make_unique<CObjConfigSCTime>();
    // The one record here that depends on the unit mode, so it is made for the mode in force at
    // the time of decoding.
    case CMD_CONFIG_POST_ANALYSIS: return std::make_unique<CObjConfigPostAnalysis>(0, unitMode);
    case CMD_CONFIG_LEARN: return std::make_unique<CObjConfigLearnRef>();
    case CMD_CONFIG_DISTANCE: return std::make_unique<CObjConfigSCDistance>();
    case CMD_CONFIG_MACHINE_INPUTS: return std::make_unique<CObjConfigMachineInputs>();
    case CMD_CONFIG_MACHINE_OUTPUTS: return std::make_unique<CObjConfigMachineOutputs>();
    case CMD_RT_GENERIC: return std::make_unique<CObjRTGeneric>();
    case CMD_CONFIG_DEVICE: return std::make_unique<CObjConfigDevice>();
    case CMD_GENERIC: return std::make_unique<CObjCmdGeneric>();
    case CMD_CONFIG_GUI: {
        auto gui = std::make_unique<CObjConfigGUI>();
        gui->Reset();  // a shorter, older block keeps the defaults beyond it
        return gui;
    }
    case CMD_PART_PROFILE_OPTIONS: return std::make_unique<CObjConfigPartProfileOptions>();
    case CMD_PART_PROFILE_DATA: return std::make_unique<CObjConfigPartProfileData>();
    case CMD_DEFAULTS_SAVE: return std::make_unique<CObjDefault>();
    case CMD_DOCUMENT_FLAG: return std::make_unique<CObjDocumentFlag>();
    case CMD_STORE_LOG_FILE: return std::make_unique<CObjStoreLogFile>();
    case CMD_LIST_LOG_FILES: return std::make_unique<CObjLogFileList>();
    // Decode does not get this far with an unknown code, since KindOf has already turned it down.
    default: return nullptr;
    }
}

// The record's index from its index byte (index + 1); -1 when refused.
int32_t IndexFromByte(uint8_t b, IndexRange range) {
    // Zero would mean index -1, which is the mark for a refusal.
    if (b == 0) return -1;
    // 255 stands for all channels; any other byte is one above its index, so 1 is index 0. For a
    // group record byte 3 gives index 2 and passes, while byte 4 gives 3 and is refused.
    const int32_t index = b == 255 ? RECORD_INDEX_ALL : b - 1;
    switch (range) {
    case IndexRange::Channel: return index < kRecordChannels ? index : -1;
    case IndexRange::Group: return index < 3 ? index : -1;
    case IndexRange::ChannelOrAll: return (index < kRecordChannels || index == RECORD_INDEX_ALL) ? index : -1;
    }
    return -1;
}

// Null means the size byte fits; otherwise the text is the reason that Decode passes to Refuse.
// The texts are literals, so nobody has to free them.
const char* SizeRefusal(const RecordKind& kind, uint8_t sizeByte, size_t bodyLength) {
    switch (kind.size) {
    case SizeRule::Block:
        // Only a longer body is refused. A shorter one passes if the size byte agrees: 10 bytes
        // with size byte 10 are accepted for a block of 20.
        if (bodyLength > kind.blockSize) return "a body longer than the block";
        if (sizeByte != bodyLength) return "a size byte that disagrees with the body";
        return nullptr;
    case SizeRule::Variable:
        // The marker says nothing about the length, so for these records the body's own length is
        // left to Deserialize.
        return sizeByte == RECORD_SIZE_VARIABLE ? nullptr : "a size byte that is not the variable marker";
    case SizeRule::LengthPlusOne:
        // The sum is cut to one byte: a body of 9 bytes needs size byte 10, and one of 255 bytes
        // needs 0.
        return sizeByte == uint8_t(bodyLength + 1) ? nullptr : "a size byte that disagrees with the body";
    }
    return nullptr;
}

// Writes the trace line and nothing else; the caller still has to return null itself.
void Refuse(uint8_t code, const char* why) {
    platform::DebugTrace("CommandMapper: record " + std::to_string(code) + " refused: " + why);
}

// Holds the unit mode between calls; each Decode otherwise depends on its command alone.
class CCommandMapper : public CCommandMapperBase {
public:
    CCommandMapper(uint8_t unitMode, uint8_t hardwareKind) : m_nUnitMode(unitMode), m_nHardwareKind(hardwareKind) {}

    // Checks run from the cheapest to the deepest: known code, both header bytes present, index,
    // size, and only then the body. The result is a complete record or null, never a partly filled
    // one.
    std::unique_ptr<CObjConfig> Decode(const CCmdBase* cmd) override {
        if (!cmd) return nullptr;
        const uint8_t code = cmd->Code();
        RecordKind kind{};
        if (!KindOf(code, kind)) return nullptr;  // not a record of ours: no reply, no trace
        const auto payload = cmd->Payload();
        // This must come before the reads of payload[0] and payload[1] and before the subtraction
        // below, which would wrap to a huge length for a payload under two bytes.
        if (payload.size() < 2) {
            Refuse(code, "no index and size bytes");
            return nullptr;
        }
        const int32_t index = IndexFromByte(payload[0], kind.index);
        if (index < 0) {
            Refuse(code, "an index byte outside the channel tables");
            return nullptr;
        }
        // The payload is index byte, size byte, then body, so an empty body is possible and has
        // length 0.
        const size_t bodyLength = payload.size() - 2;
        if (const char* why = SizeRefusal(kind, payload[1], bodyLength)) {
            Refuse(code, why);
            return nullptr;
        }
        auto record = MakeRecord(code, m_nUnitMode);
        // Set from the checked header before the body is read; the body starts after both header
        // bytes and is passed without them.
        record->m_nIndex = index;
        // On failure the record is destroyed with its unique_ptr, so nothing half read reaches the
        // caller.
        if (!record->Deserialize(payload.data() + 2, uint32_t(bodyLength))) {
            Refuse(code, "a body that does not hold what it announces");
            return nullptr;
        }
        return record;
    }

    // Takes effect from the next Decode; records already handed out are not touched.
    void SetUnitSettings(uint8_t unitMode, uint8_t setting2) override {
        m_nUnitMode = unitMode;
        m_nSetting2 = setting2;
    }

private:
    uint8_t m_nUnitMode;
    [[maybe_unused]] uint8_t m_nHardwareKind;
    [[maybe_unused]] uint8_t m_nSetting2 = 0;
};

}  // namespace

// Each call makes a separate mapper, so a later SetUnitSettings on one does not change another.
STRIVEL_EXPORT std::shared_ptr<CCommandMapperBase> GetCommandMapper(uint8_t unitMode, uint8_t hardwareKind) {
    return std::make_shared<CCommandMapper>(unitMode, hardwareKind);
}
