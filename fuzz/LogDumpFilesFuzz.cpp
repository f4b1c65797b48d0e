// What LogDump reads of a log set: the index, the comment file, the
// wire-data files and the data files' record framing. Names taken from an
// index stay plain file names; every record span lies inside its file.

#include <filesystem>

#include "Strivel/LogDump/LogSetFiles.h"
#include "Strivel/LogDump/RunContext.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("logdump");
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    const auto index = logdump::ParseLogSetIndex(bytes);
    for (const auto& entry : index.entries)
        fuzzcheck::Require(!entry.name.empty() && entry.name != "." && entry.name != ".." &&
                               entry.name.find_first_of(std::string("/\\\0", 3)) == std::string::npos,
                           "LogDumpFilesFuzz", "an index names a data file outside its folder");
    (void)index.TotalCurves();
    for (int32_t version : {1, 2, 3, 4}) (void)logdump::ParseCommentFile(bytes, version);
    (void)logdump::SplitWireFields(bytes);
    (void)logdump::LeadingNumber(bytes);

    const auto& folder = scratch.Fresh();
    const auto file = folder / "Line1.ct0";
    fuzzcheck::Scratch::Put(file, bytes);
    logdump::WireDataReader wire;
    if (wire.Open(file))
        for (int32_t curve : {0, 1, 2, 5, 100, 3, 1000000}) (void)wire.Find(curve);

    bool opened = false;
    const logdump::DataFile records = logdump::ReadDataFile(file, &opened);
    fuzzcheck::Require(opened, "LogDumpFilesFuzz", "a data file on disk does not open");
    for (const auto& [at, length] : records.spans)
        fuzzcheck::Require(length > 0 && at >= 4 && at + length <= records.bytes.size(), "LogDumpFilesFuzz",
                           "a record span outside its data file");
    return 0;
}
