// Part files (<name>.pp, <name>.io in PartManager/): a file that decodes holds
// records that encode back into the same file.

#include <string>

#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "fuzz/FuzzCheck.h"

using strivel::storage::PartKind;
using strivel::storage::PartReadStatus;

// Both kinds are tried on the same bytes, so an input may decode as one and be refused as the
// other. A refusal is not a failure; the loop just moves on to the next kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    for (PartKind kind : {PartKind::Part, PartKind::MachineIO}) {
        const auto result = strivel::storage::DecodePartFile(bytes, kind);
        if (result.status != PartReadStatus::Ok) continue;
        for (const std::string& record : result.file.records)
            fuzzcheck::Require(!record.empty(), "PartFileFuzz", "a decoded part file holds an empty record");
        // EncodePartFile is given no version, so only a file that was already version 1.2 can be
        // expected to come back byte for byte. Files of other versions that decode get the record
        // check alone.
        if (result.file.major == 1 && result.file.minor == 2)
            fuzzcheck::Require(strivel::storage::EncodePartFile(kind, result.file.flags, result.file.records) == bytes,
                               "PartFileFuzz", "a part file of the current version does not encode back to itself");
    }
    return 0;
}
