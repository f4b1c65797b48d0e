// Defaults archives (<name>.fdz in DefaultSettings/) restored as the unit
// restores them: unpacked into temp/, DefaultInfo.txt checked, copied over
// the defaults. Anything but a restore leaves the defaults as they were, a
// restore takes configuration only, and no restore writes outside DefaultSettings/.

#include <filesystem>
#include <map>
#include <string>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "StrivelLogic/StrivelServer/Storage/DefaultsArchive.h"
#include "fuzz/FuzzCheck.h"

namespace fs = std::filesystem;
using strivel::storage::CDefaultsStore;
using strivel::storage::RestoreResult;

namespace {

constexpr const char* kTarget = "DefaultsArchiveFuzz";

// The files of a folder and their bytes, the folders below it left out.
std::map<std::string, std::string> FilesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes;
        platform::ReadWholeFile(entry.path(), bytes);
        files[entry.path().filename().string()] = bytes;
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Held for the whole run: the store loads and unloads the module per
    // restore, and an unmapped module would take its coverage counters along.
    static const auto packer = platform::Module::Load(kCompressionModule);
    (void)packer;
    static fuzzcheck::Scratch scratch("defaults");
    const fs::path& dataFolder = scratch.Fresh();
    CDefaultsStore store(dataFolder);
    fs::create_directories(store.Folder());
    fuzzcheck::Scratch::Put(store.Folder() / "ConfigLearn.0", "stored defaults");
    fuzzcheck::Scratch::Put(store.ArchivePath("Line1"), fuzzcheck::AsText(data, size));
    const auto before = FilesOf(store.Folder());

    const RestoreResult result = store.RestoreArchive("Line1", 2);
    fuzzcheck::Require(result != RestoreResult::NoPacker, kTarget, "the compression module is missing");
    if (result != RestoreResult::Restored)
        fuzzcheck::Require(FilesOf(store.Folder()) == before, kTarget, "a refused archive changed the defaults");
    else
        fuzzcheck::Require(strivel::storage::ForeignDefaultsEntry(store.Folder() / "temp").empty(), kTarget,
                           "a restored archive carried more than configuration");
    for (const auto& entry : fs::directory_iterator(dataFolder))
        fuzzcheck::Require(entry.path() == store.Folder(), kTarget, "a restore wrote outside DefaultSettings/");
    return 0;
}
