// Record files (CurSettings/, DefaultSettings/, curve files): a file is valid
// exactly when its length prefix names the rest, and a valid one frames again
// to itself. The reader of the stored copies takes only valid files.

#include <string>

#include "Shared/Settings/RecordFile.h"
#include "fuzz/FuzzCheck.h"

namespace {
constexpr const char* kTarget = "RecordFileFuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file = fuzzcheck::AsText(data, size);
    const bool valid = strivel::IsValidRecordFile(file);
    const std::string_view record = strivel::RecordOf(file);
    if (!valid) {
        fuzzcheck::Require(record.empty(), kTarget, "an invalid file yields a record");
    } else {
        fuzzcheck::Require(strivel::FrameRecord(record) == file, kTarget, "a valid file does not frame again to itself");
    }

    static fuzzcheck::Scratch scratch("recordfile");
    const auto& folder = scratch.Fresh();
    fuzzcheck::Scratch::Put(folder / "ConfigLearn.4", file);
    std::string out;
    fuzzcheck::Require(strivel::ReadRecordFile(folder / "ConfigLearn.4", out) == valid, kTarget,
                       "the file reader and the validity check disagree");
    fuzzcheck::Require(out == file, kTarget, "the file reader returns other bytes than the file's");
    return 0;
}
