// An update source's command file (FileUpdates.txt): whatever its lines say,
// nothing outside the installation and the source changes, not even through
// a symbolic link inside the installation.

#include <filesystem>

#include "StrivelUpdate/FileUpdates.h"
#include "fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

namespace {

// Counts files and folders at all depths. A directory link counts as one entry and is not
// followed, and an error ends the walk with the count so far.
size_t Entries(const fs::path& folder) {
    size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("fileupdates");
    // Emptied per input, so changes made by one command file cannot reach the next run.
    const auto& root = scratch.Fresh();
    const auto install = root / "install", source = root / "source", outside = root / "outside";
    for (const auto& f : {install / "Modules", source / "Modules", outside}) fs::create_directories(f);
    fuzzcheck::Scratch::Put(install / "Strivel", "old");
    fuzzcheck::Scratch::Put(install / "Modules" / "Old.so", "old");
    fuzzcheck::Scratch::Put(source / "Strivel", "new");
    fuzzcheck::Scratch::Put(source / "Modules" / "New.so", "new");
    fuzzcheck::Scratch::Put(outside / "keep.txt", "keep");
    // Both trees get a link to the outside folder, so a command naming link/keep.txt could reach
    // it from either side.
    fs::create_directory_symlink(outside, install / "link");
    fs::create_directory_symlink(outside, source / "link");
    fuzzcheck::Scratch::Put(source / update::kFileUpdatesName, fuzzcheck::AsText(data, size));

    // The reports are dropped; only the state of the disk afterwards is judged.
    update::RunFileUpdates(install, source, update::kFileUpdatesName, [](const std::string&, const std::string&) {});
    // The count catches an added entry, the name catches a removed or renamed keep.txt. Either
    // check alone would miss one of these.
    fuzzcheck::Require(Entries(outside) == 1 && fs::exists(outside / "keep.txt"), "FileUpdatesFuzz",
                       "a command line changed a folder outside the installation");
    return 0;
}
