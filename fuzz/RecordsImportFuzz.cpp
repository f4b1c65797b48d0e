// A client's records import (GEN_RECORDS_IMPORT's text) and the run of
// records it carries: the records the logic posts lie inside the text, and a
// run of records written back from them reads the same.

#include <vector>

#include "StrivelLogic/StrivelServer/RecordBuffer.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzzcheck::AsText(data, size);
    const auto imported = storedrecords::DecodeRecordsImport(text);
    const std::string_view run = imported ? imported->records : text;
    if (imported)
        fuzzcheck::Require(imported->name.size() + run.size() + storedrecords::kImportHeader == size,
                           "RecordsImportFuzz", "the name and the records are not the rest of the text");
    std::vector<std::pair<uint8_t, std::string>> taken;
    storedrecords::ForEachRecord(run, [&](uint8_t code, std::string_view body) {
        fuzzcheck::Require(body.data() >= run.data() && body.data() + body.size() <= run.data() + run.size(),
                           "RecordsImportFuzz", "a record outside its run");
        taken.emplace_back(code, std::string(body));
    });
    strivel::ByteWriter out;
    for (const auto& [code, body] : taken) out.U32BE(uint32_t(body.size() + 1)).U8(code).Bytes(body);
    std::vector<std::pair<uint8_t, std::string>> again;
    const std::string written = out.Take();
    storedrecords::ForEachRecord(written, [&](uint8_t code, std::string_view body) { again.emplace_back(code, std::string(body)); });
    fuzzcheck::Require(again == taken, "RecordsImportFuzz", "records written back read otherwise");
    return 0;
}
