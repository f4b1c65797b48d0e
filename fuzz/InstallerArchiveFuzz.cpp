// The installer's archive, appended to its own program file: whatever the
// directory says, every file lands under the target folder and nothing is
// written beside it.

#include <filesystem>

#include "StrivelSoftware/SV900Update/SelfExtractor.h"
#include "fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

// Reads the directory first, checks the entries the path helpers accept, then extracts and looks
// at what appeared on disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("installer");
    const auto& root = scratch.Fresh();
    const auto archive = root / "SV900Update.run";
    const auto target = root / "target";
    fs::create_directories(target);
    fuzzcheck::Scratch::Put(archive, fuzzcheck::AsText(data, size));

    CSelfExtractor extractor(archive);
    // A refused directory ends the run before anything is extracted.
    if (extractor.ReadDirectory(archive) != EXTRACT_OK) return 0;
    for (const auto& entry : extractor.Entries()) {
        fs::path folder;
        // Entries refused by either helper are skipped, so the checks below judge only names the
        // helpers let through.
        if (!ArchiveFolderPath(entry.folder, &folder) || !IsArchiveFileName(entry.name)) continue;
        fuzzcheck::Require(!folder.is_absolute(), "InstallerArchiveFuzz", "an absolute folder is taken");
        // Compares whole path parts: "a/../b" fails, while "a..b" is an ordinary name.
        for (const auto& part : folder)
            fuzzcheck::Require(part != "..", "InstallerArchiveFuzz", "a folder that climbs out is taken");
    }
    (void)extractor.Extract(target);
    // The root held only the archive and the target before extraction, so each other entry found
    // here was written by it.
    size_t beside = 0;
    for (const auto& e : fs::directory_iterator(root)) beside += e.path() != archive && e.path() != target;
    fuzzcheck::Require(beside == 0, "InstallerArchiveFuzz", "the archive wrote beside its target folder");
    return 0;
}
