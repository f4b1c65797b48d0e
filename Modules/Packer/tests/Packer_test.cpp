// Packer.so loaded by name, as every caller loads it: archives round-trip,
// are real ZIP files, appear only when complete, and never unpack outside
// their target folder.

#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Platform/Module.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

fs::path Fixture(const std::string& name) { return testpaths::SourcePath(__FILE__).parent_path() / "data" / name; }

// Entry names as an independent ZIP reader sees them.
std::set<std::string> EntryNames(const fs::path& archive) {
    // A set drops order and duplicates; the order of entries is checked through ListArchive
    // instead. An archive that does not open gives an empty set.
    std::set<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.insert(zip_get_name(zip, zip_uint64_t(i), 0));
    zip_discard(zip);
    return names;
}

// Names of the files and folders directly inside the folder, without descending. The folder must
// exist, since directory_iterator throws otherwise.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Loads the module and looks up its factory anew for each test. Tests then work through the
// contract alone, with a fresh packer from each call of Make.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = platform::Module::Load(kCompressionModule);
        // A fatal failure in SetUp keeps the test body from running, so no test calls a null
        // factory.
        ASSERT_TRUE(m_module) << "Packer.so is not in the program folder";
        m_factory = m_module->Function<GetCompressionLibraryFn>(kGetCompressionLibrary);
        ASSERT_TRUE(m_factory);
    }

    std::unique_ptr<CCompressionLibrary> Make() { return std::unique_ptr<CCompressionLibrary>(m_factory()); }

    bool Pack(const fs::path& archive, const std::vector<fs::path>& files, int32_t root = 0) {
        auto packer = Make();
        if (!packer->CreateArchive(archive.string(), 1)) return false;
        bool ok = true;
        // After the first refused file the rest are skipped, but the archive is still closed.
        for (const auto& file : files) ok = ok && packer->AddFile(file.string(), root);
        // CloseArchive stands on the left of && so that it runs even when a file was refused; the
        // result is then false although an archive was written.
        return packer->CloseArchive() && ok;
    }

    testsupport::TempFolder m_folder{"packer"};
    // The packers are locals or temporaries of the tests, so they are destroyed before the module
    // that holds their code.
    std::unique_ptr<platform::Module> m_module;
    GetCompressionLibraryFn* m_factory = nullptr;
};

TEST_F(PackerTest, LogSetRoundTripsUnderBareNames) {
    const fs::path set = m_folder.Path() / "logs";
    WriteFile(set / "2025-01-06.set", "5, 1.0.0.1, 2, Line 4\r\nMon Jan  6 14-03-05 2025.sav,0-15");
    // At 200000 bytes the data exceeds the 65536 byte buffer of ReadEntry, so unpacking takes at
    // least four reads that return data.
    std::string data(200000, '\0');
    // The values run from 0 to 250 and repeat every 251 bytes, a period that does not divide the
    // buffer size, so lost or swapped pieces would show. The zero bytes catch any handling as a
    // terminated string.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 % 251);
    WriteFile(set / "Mon Jan  6 14-03-05 2025.sav", data);
    WriteFile(set / "2025-01-06.lgc", "0-15-0-first,");

    const fs::path archive = set / "2025-01-06.sez";
    ASSERT_TRUE(Pack(archive, {set / "2025-01-06.set", set / "Mon Jan  6 14-03-05 2025.sav", set / "2025-01-06.lgc"}));
    EXPECT_EQ(EntryNames(archive),
              (std::set<std::string>{"2025-01-06.set", "Mon Jan  6 14-03-05 2025.sav", "2025-01-06.lgc"}));

    const fs::path out = m_folder.Path() / "out";
    ASSERT_TRUE(Make()->ExtractArchive(archive.string(), out.string()));
    EXPECT_EQ(ReadFile(out / "Mon Jan  6 14-03-05 2025.sav"), data);
    EXPECT_EQ(ReadFile(out / "2025-01-06.set"), ReadFile(set / "2025-01-06.set"));
    // Exactly three files also means that no temporary file remains from the atomic writes.
    EXPECT_EQ(Listing(out).size(), 3u);
}

TEST_F(PackerTest, RootLengthKeepsSubFoldersOfTheSupportArchive) {
    const fs::path root = m_folder.Path() / "program";
    WriteFile(root / "Data" / "startup.txt", "x");
    WriteFile(root / "StrivelServer.svs", "UnitName,A\r\n");
    const fs::path archive = m_folder.Path() / "support.zip";
    // The prefix includes the slash, so its length cuts right before "Data/startup.txt".
    const std::string prefix = root.string() + "/";
    ASSERT_TRUE(Pack(archive, {root / "Data" / "startup.txt", root / "StrivelServer.svs"}, int32_t(prefix.size())));
    EXPECT_EQ(EntryNames(archive), (std::set<std::string>{"Data/startup.txt", "StrivelServer.svs"}));
}

TEST_F(PackerTest, ArchiveAppearsOnlyWhenClosed) {
    WriteFile(m_folder.Path() / "a.sav", "abc");
    const fs::path archive = m_folder.Path() / "a.sez";
    // Gives the final name some content that must survive until CloseArchive replaces it.
    WriteFile(archive, "older archive");
    auto packer = Make();
    ASSERT_TRUE(packer->CreateArchive(archive.string(), 1));
    ASSERT_TRUE(packer->AddFile((m_folder.Path() / "a.sav").string(), 0));
    EXPECT_EQ(ReadFile(archive), "older archive") << "the old file stays until the new one is complete";
    ASSERT_TRUE(packer->CloseArchive());
    EXPECT_EQ(EntryNames(archive), (std::set<std::string>{"a.sav"}));
    EXPECT_EQ(Listing(m_folder.Path()), (std::set<std::string>{"a.sav", "a.sez"})) << "no temporary file is left";
}

TEST_F(PackerTest, AbandonedArchiveLeavesNothingBehind) {
    WriteFile(m_folder.Path() / "a.sav", "abc");
    const fs::path archive = m_folder.Path() / "a.sez";
    {
        // The inner scope destroys the packer while its archive is open, so its destructor has to
        // discard the handle and delete the temporary file.
        auto packer = Make();
        ASSERT_TRUE(packer->CreateArchive(archive.string(), 1));
        ASSERT_TRUE(packer->AddFile((m_folder.Path() / "a.sav").string(), 0));
    }  // deleted without CloseArchive: a stopped packing
    EXPECT_EQ(Listing(m_folder.Path()), (std::set<std::string>{"a.sav"}));
}

TEST_F(PackerTest, MissingFileIsRefusedAndEmptyArchiveStillUnpacks) {
    const fs::path archive = m_folder.Path() / "empty.fdz";
    auto packer = Make();
    ASSERT_TRUE(packer->CreateArchive(archive.string(), 1));
    // A refused file leaves the archive open and uncounted. After two refusals the entry count is
    // still 0, so CloseArchive takes the branch that writes the fixed empty archive.
    EXPECT_FALSE(packer->AddFile((m_folder.Path() / "missing.sav").string(), 0));
    EXPECT_FALSE(packer->AddFile(m_folder.Path().string(), 0)) << "a folder is no file";
    ASSERT_TRUE(packer->CloseArchive());
    EXPECT_TRUE(EntryNames(archive).empty());
    EXPECT_TRUE(Make()->ExtractArchive(archive.string(), (m_folder.Path() / "out").string()));
}

TEST_F(PackerTest, ArchiveInAMissingFolderCannotBeCreated) {
    // CreateArchive does not make missing folders; it already fails on creating the temporary
    // file, before any AddFile.
    EXPECT_FALSE(Make()->CreateArchive((m_folder.Path() / "no" / "such" / "a.sez").string(), 1));
}

TEST_F(PackerTest, AFinishedArchiveListsItsEntriesInOrder) {
    const fs::path set = m_folder.Path() / "logs";
    WriteFile(set / "b.set", "index");
    WriteFile(set / "a.sav", "data");
    WriteFile(set / "b.lgc", "comments");
    const fs::path archive = m_folder.Path() / "b.sez";
    ASSERT_TRUE(Pack(archive, {set / "b.set", set / "a.sav", set / "b.lgc"}));
    // The entry put in beforehand shows that ListArchive clears the list rather than appending to
    // it.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(Make()->ListArchive(archive.string(), &names));
    // The files were added in an order that is not alphabetical, so a sorted listing would fail
    // here.
    EXPECT_EQ(names, (std::vector<std::string>{"b.set", "a.sav", "b.lgc"}));
    // Begins with the signature of a ZIP entry but has no end record, as if the writing had
    // stopped midway.
    WriteFile(m_folder.Path() / "torn.sez", std::string("PK\3\4") + std::string(40, 'x'));
    EXPECT_FALSE(Make()->ListArchive((m_folder.Path() / "torn.sez").string(), &names));
    EXPECT_FALSE(Make()->ListArchive((m_folder.Path() / "none.sez").string(), &names));
    // A null list is refused even though the archive itself is good.
    EXPECT_FALSE(Make()->ListArchive(archive.string(), nullptr));
}

TEST_F(PackerTest, CorruptArchiveDoesNotUnpack) {
    const fs::path out = m_folder.Path() / "out";
    EXPECT_FALSE(Make()->ExtractArchive(Fixture("not-an-archive.sez").string(), out.string()));
    // A missing archive must fail as well: ZIP_RDONLY without ZIP_CREATE never makes one.
    EXPECT_FALSE(Make()->ExtractArchive((m_folder.Path() / "missing.sez").string(), out.string()));
}

// Every archive here holds a good index.set and one entry that is no plain file name.
class PackerRefusedEntry : public PackerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PackerRefusedEntry, NothingIsWrittenInsideOrOutside) {
    const fs::path out = m_folder.Path() / "target" / "inner";
    // The folder is made beforehand so that Listing can read it after the refusal. Placing it one
    // level down gives an entry that climbs out a parent folder where the test can see it.
    fs::create_directories(out);
    EXPECT_FALSE(Make()->ExtractArchive(Fixture(GetParam()).string(), out.string()));
    EXPECT_TRUE(Listing(out).empty()) << "not even the good entry is written";
    // Only the folder made above may be there; a file beside it would have climbed out of the
    // target.
    EXPECT_EQ(Listing(m_folder.Path() / "target"), (std::set<std::string>{"inner"}));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PackerRefusedEntry,
                         ::testing::Values("entry-climbing-out.zip", "entry-in-subfolder.zip",
                                           "entry-with-backslash.zip", "entry-absolute.zip",
                                           "entry-dot-dot-only.zip"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "entry-dot-dot-only.zip" becomes "entry_dot_dot_only".
                             // The names must also stay unique after the change.
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
