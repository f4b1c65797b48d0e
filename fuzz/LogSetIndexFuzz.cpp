// The index of a log set (<name>.set): the housekeeping compresses and deletes
// the files it names, so every name it takes from an index must be a plain
// file name of the index's own folder.

#include <filesystem>
#include <string>

#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("logsetindex");
    const auto& folder = scratch.Fresh();
    const auto index = folder / "Line1.set";
    fuzzcheck::Scratch::Put(index, fuzzcheck::AsText(data, size));
    for (const std::string& name : strivel::storage::FilesOfLogSet(index)) {
        const std::filesystem::path path(name);
        fuzzcheck::Require(!name.empty() && name != "." && name != ".." && path.filename() == path &&
                               name.find('/') == std::string::npos,
                           "LogSetIndexFuzz", "an index names a file outside its folder");
    }
    return 0;
}
