// Records from outside bytes: the command decoder of every unit mode, and each
// record class's body reader on its own. What a decoder accepts must serialise
// and decode again to the same bytes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Shared/Cmd/CmdBase.h"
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
#include "Shared/Records/ObjLogFiles.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Shared/Records/ObjStoredFiles.h"
#include "Platform/Export.h"
#include "fuzz/FuzzCheck.h"

STRIVEL_EXPORT std::shared_ptr<CCommandMapperBase> GetCommandMapper(uint8_t unitMode, uint8_t hardwareKind);

namespace {

constexpr const char* kTarget = "RecordFuzz";

// The record's own first serialisation is the reference, not the input it came from, so a decoder
// may accept bytes that differ from what it writes. The mapper has to be the one that accepted the
// record, as another unit mode's decoder may refuse it.
void DecodesAgainToItself(CCommandMapperBase& mapper, const CObjConfig& record) {
    const std::string first = record.Serialized();
    fuzzcheck::Require(!first.empty(), kTarget, "an accepted record serialises to nothing");
    const CmdPtr again = MakeCommand(first);
    fuzzcheck::Require(bool(again), kTarget, "a serialised record makes no command");
    const std::unique_ptr<CObjConfig> decoded = mapper.Decode(again.get());
    // This check has to stay ahead of the next one, which dereferences the decoded record.
    fuzzcheck::Require(bool(decoded), kTarget, "a serialised record is refused by its own decoder");
    fuzzcheck::Require(decoded->Serialized() == first, kTarget, "a record changes on its way through the decoder");
}

// Holds factories instead of records, so each input starts with fresh objects and no state left by
// one Deserialize reaches the next. The list itself is built once, on the first call. A new record
// class has to be added here for its body reader to be tried on its own.
const std::vector<std::function<std::unique_ptr<CObjConfig>()>>& RecordClasses() {
    static const std::vector<std::function<std::unique_ptr<CObjConfig>()>> classes = {
        [] { return std::make_unique<CObjConfigSCTime>(); },
        [] { return std::make_unique<CObjConfigSCDistance>(); },
        [] { return std::make_unique<CObjConfigPostAnalysis>(0, 1); },
        [] { return std::make_unique<CObjConfigPostAnalysis>(0, 20); },
        [] { return std::make_unique<CObjConfigLearnRef>(); },
        [] { return std::make_unique<CObjConfigMachineInputs>(); },
        [] { return std::make_unique<CObjConfigMachineOutputs>(); },
        [] { return std::make_unique<CObjRTGeneric>(); },
        [] { return std::make_unique<CObjConfigDevice>(); },
        [] { return std::make_unique<CObjCmdGeneric>(); },
        [] { return std::make_unique<CObjConfigGUI>(); },
        [] { return std::make_unique<CObjConfigPartProfileOptions>(); },
        [] { return std::make_unique<CObjConfigPartProfileData>(); },
        [] { return std::make_unique<CObjDefault>(); },
        [] { return std::make_unique<CObjDocumentFlag>(); },
        [] { return std::make_unique<CObjStoreLogFile>(); },
        [] { return std::make_unique<CObjLogFileList>(); },
        [] { return std::make_unique<CObjLogFiles>(); },
    };
    return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The check below demands a command for non-empty input only, so an empty input ends here.
    if (size == 0) return 0;
    // The whole input as one received command, through the decoder of each unit mode.
    const CmdPtr cmd = MakeCommand(fuzzcheck::AsText(data, size));
    fuzzcheck::Require(bool(cmd), kTarget, "a non-empty input makes no command");
    // Only the unit mode varies; the second argument stays 2 throughout. A null from Decode is a
    // plain refusal and is skipped, while an accepted record goes through the round trip with the
    // same mapper.
    for (uint8_t unitMode : {1, 2, 11, 20}) {
        const auto mapper = GetCommandMapper(unitMode, 2);
        if (std::unique_ptr<CObjConfig> record = mapper->Decode(cmd.get())) DecodesAgainToItself(*mapper, *record);
    }
    // Every record class's body reader on the bytes as they stand, whatever it was sent as.
    for (const auto& make : RecordClasses()) {
        std::unique_ptr<CObjConfig> record = make();
        // The reader gets the whole input, first byte included. An accepted body only has to
        // serialise without crashing; its bytes are not compared, unlike those of records that
        // came through a mapper.
        if (record->Deserialize(data, uint32_t(size))) (void)record->Serialized();
    }
    return 0;
}
