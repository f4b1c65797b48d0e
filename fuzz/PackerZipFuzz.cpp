// ZIP extraction in the compression module: an archive from outside (a
// defaults archive, a packed log set) writes only plain files into the target
// folder, all or nothing of what it refuses by name.

#include <filesystem>
#include <memory>
#include <string>

#include "Shared/Contracts/CompressionLibrary.h"
#include "Platform/Export.h"
#include "fuzz/FuzzCheck.h"

STRIVEL_EXPORT CCompressionLibrary* GetCompressionLibrary();

namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "PackerZipFuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("packer");
    const fs::path& folder = scratch.Fresh();
    const fs::path archive = folder / "input.fdz";
    const fs::path target = folder / "out";
    fuzzcheck::Scratch::Put(archive, fuzzcheck::AsText(data, size));

    std::unique_ptr<CCompressionLibrary> packer(GetCompressionLibrary());
    const bool extracted = packer->ExtractArchive(archive.string(), target.string());

    // Nothing lands beside the target folder, and inside it only plain files.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        fuzzcheck::Require(name == "input.fdz" || name == "out", kTarget, "an archive wrote beside its target folder");
    }
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        for (const auto& entry : fs::recursive_directory_iterator(target)) {
            fuzzcheck::Require(entry.path().parent_path() == target, kTarget, "an archive wrote below its target folder");
            fuzzcheck::Require(entry.is_regular_file() && !entry.is_symlink(), kTarget,
                               "an archive made something other than a file");
        }
    }
    (void)extracted;
    return 0;
}
