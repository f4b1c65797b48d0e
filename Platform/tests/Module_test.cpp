/*
 * Runs module loading, folder lookup and file search against the real file system and a real
 * shared library, PlatformProbe, which must lie in the program folder beside the test program.
 * Whether the library is loaded is read from the kernel's memory map of this process, so that
 * check does not depend on the class under test. Loads last as long as the returned pointer, and
 * several tests use scopes to decide when the library leaves memory. The load counter lives on
 * across tests, so it is compared with a starting value.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <optional>

#include "Platform/Module.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;

namespace {

using platformtest::EnvGuard;
using platformtest::TempFolder;

// The stream is a temporary, so the file is written and closed by the end of the statement and can
// be searched for at once.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Keeps the order it is given, so a comparison with its result also checks the sorting.
std::vector<std::string> Names(const std::vector<fs::path>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.filename().string());
    return names;
}

// Looks for the name anywhere in a line of the map, so callers pass the full file name with its
// extension to keep a chance match unlikely.
bool MappedInThisProcess(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(fileName) != std::string::npos) return true;
    return false;
}

TEST(Module, ProgramFolderIsTheFolderOfThisProgramAndItsLibrary) {
    // /proc/self/exe is a symbolic link; canonical follows it to the real program file before the
    // last component is cut off.
    const fs::path exeFolder = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(platform::ProgramFolder(), exeFolder);
    EXPECT_TRUE(fs::exists(platform::ProgramFolder() / "libStrivelPlatform.so"));
}

TEST(Module, DataFolderIsTheEnvironmentsOrTheProgramFolder) {
    {
        // Each guard restores the variable at the end of its block, so the three cases do not
        // affect one another.
        EnvGuard env("STRIVEL_DATA_DIR", std::nullopt);
        EXPECT_EQ(platform::DataFolder(), platform::ProgramFolder()) << "unset";
    }
    {
        EnvGuard env("STRIVEL_DATA_DIR", "");
        EXPECT_EQ(platform::DataFolder(), platform::ProgramFolder()) << "empty";
    }
    {
        EnvGuard env("STRIVEL_DATA_DIR", "/srv/strivel-data");
        EXPECT_EQ(platform::DataFolder(), fs::path("/srv/strivel-data")) << "set";
    }
    // Programs of an installation write beside the service, not into their read-only folder.
    EXPECT_EQ(platform::DataFolderFor(nullptr, "/opt/strivel/bin"), fs::path("/var/lib/strivel"));
    EXPECT_EQ(platform::DataFolderFor("", "/opt/strivel/bin"), fs::path("/var/lib/strivel"));
    // A value that is set wins even for the installed program folder.
    EXPECT_EQ(platform::DataFolderFor("/srv/x", "/opt/strivel/bin"), fs::path("/srv/x"));
    // One level deeper no longer counts as the installation: /opt/strivel/bin/old stays its own
    // data folder, so matching on the start of the path would fail here.
    EXPECT_EQ(platform::DataFolderFor(nullptr, "/opt/strivel/bin/old"), fs::path("/opt/strivel/bin/old"));
}

TEST(Module, LoadsModuleByBaseNameFromProgramFolder) {
    auto module = platform::Module::Load("PlatformProbe");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Path(), platform::ProgramFolder() / "PlatformProbe.so");
    auto answer = module->Function<int()>("PlatformProbeAnswer");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    auto folder = module->Function<const char*()>("PlatformProbeProgramFolder");
    ASSERT_TRUE(folder);
    // The pointer leads into a static string inside the module, so it is valid only while module
    // is held; fs::path copies the text in time.
    EXPECT_EQ(fs::path(folder()), platform::ProgramFolder()) << "a module sees its host's program folder";
}

TEST(Module, LoadPathLoadsTheGivenFile) {
    auto module = platform::Module::LoadPath(platform::ProgramFolder() / "PlatformProbe.so");
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->Symbol("PlatformProbeAnswer"));
}

TEST(Module, DestructorUnloads) {
    {
        auto module = platform::Module::Load("PlatformProbe");
        ASSERT_TRUE(module);
        // Shows that the name does appear in the map while loaded; otherwise the check after the
        // scope could pass without any unloading.
        ASSERT_TRUE(MappedInThisProcess("PlatformProbe.so"));
    }
    EXPECT_FALSE(MappedInThisProcess("PlatformProbe.so"));
}

TEST(Module, OnlyALoadThatBringsTheModuleIntoMemoryCountsAsFresh) {
    // Other tests of this process may have loaded the probe before. With a start of 2, the counts
    // expected below are 3, still 3, and then 4.
    const std::size_t start = platform::Module::FreshLoads("PlatformProbe");
    {
        auto first = platform::Module::Load("PlatformProbe");
        ASSERT_TRUE(first);
        EXPECT_EQ(platform::Module::FreshLoads("PlatformProbe"), start + 1) << "first load";
        for (int i = 0; i < 3; ++i) {
            // Each handle goes at the end of its round, but first keeps the library in memory, so
            // none of these loads is fresh.
            auto again = platform::Module::Load("PlatformProbe");
            ASSERT_TRUE(again);
            EXPECT_EQ(again->Function<int()>("PlatformProbeAnswer")(), 42);
        }
        EXPECT_EQ(platform::Module::FreshLoads("PlatformProbe"), start + 1) << "loads while it is held";
        EXPECT_EQ(platform::Module::FreshLoadsOf(first->Path()), start + 1) << "counted by file";
    }
    // If the library were still mapped here, the next load would not be a fresh one and the count
    // of start + 2 could not be reached.
    ASSERT_FALSE(MappedInThisProcess("PlatformProbe.so"));
    auto reloaded = platform::Module::Load("PlatformProbe");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(platform::Module::FreshLoads("PlatformProbe"), start + 2) << "a load after it was unloaded";
    EXPECT_EQ(platform::Module::FreshLoads("NoSuchModule"), 0u);
    EXPECT_FALSE(platform::Module::Load("NoSuchModule"));
    EXPECT_EQ(platform::Module::FreshLoads("NoSuchModule"), 0u) << "a failed load";
}

TEST(Module, MissingExportIsNull) {
    auto module = platform::Module::Load("PlatformProbe");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Symbol("NoSuchExport"), nullptr);
    EXPECT_EQ(module->Function<int()>("NoSuchExport"), nullptr);
}

TEST(Module, FailedLoadsAreNull) {
    TempFolder temp;
    // The file exists and has the right extension, so only its content can make the load fail.
    std::ofstream(temp.Path() / "Garbage.so") << "not an ELF file";
    struct Case {
        const char* what;
        std::unique_ptr<platform::Module> module;
    };
    Case cases[] = {
        {"missing module", platform::Module::Load("NoSuchModule")},
        {"empty name", platform::Module::Load("")},
        {"name with a separator", platform::Module::Load("../bin/PlatformProbe")},
        {"parent folder", platform::Module::Load("..")},
        {"missing path", platform::Module::LoadPath(temp.Path() / "Missing.so")},
        {"file that is no module", platform::Module::LoadPath(temp.Path() / "Garbage.so")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.module, nullptr) << c.what;
}

TEST(Module, FindFilesMatchesCaseInsensitivelyAndSortsByName) {
    TempFolder temp;
    // Plain byte order would put B.set and QM_CDA_1.dat before a.SET; the expected lists hold only
    // if case is ignored in sorting too.
    for (const char* name : {"B.set", "a.SET", "c.set.bak", "notes.txt", "qm_cda_2.dat", "QM_CDA_1.dat"})
        Touch(temp.Path() / name);
    // Its name matches *.set, yet no expected list has it: folders are not reported.
    fs::create_directory(temp.Path() / "folder.set");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // A pattern has to cover the whole name, which is why *.set leaves out c.set.bak.
    const Case cases[] = {
        {"*.set", {"a.SET", "B.set"}},
        {"*.SET", {"a.SET", "B.set"}},
        {"QM_CDA*", {"QM_CDA_1.dat", "qm_cda_2.dat"}},
        {"*.jpg", {}},
        {"*", {"a.SET", "B.set", "c.set.bak", "notes.txt", "QM_CDA_1.dat", "qm_cda_2.dat"}},
        {"notes.txt", {"notes.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Names(platform::FindFiles(temp.Path(), c.pattern)), c.names) << c.pattern;
}

TEST(Module, FindFilesGivesFullPathsAndNothingForMissingFolder) {
    TempFolder temp;
    Touch(temp.Path() / "x.RT3");
    const auto found = platform::FindFiles(temp.Path(), "*.rt3");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], temp.Path() / "x.RT3");
    EXPECT_TRUE(platform::FindFiles(temp.Path() / "missing", "*").empty());
}

}  // namespace
