// The installer archive: reading the directory, refusing what does not fit,
// inflating every row, and the installer program's own appended archive.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Platform/ChildProcess.h"
#include "Platform/Module.h"
#include "StrivelSoftware/SV900Update/LogViewerInstall.h"
#include "StrivelSoftware/SV900Update/SelfExtractor.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"
#include "tools/SfxPack/SfxPack.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Shifts the value out byte by byte, lowest first, so the result does not depend on the host's
// byte order. 257 becomes 01 01 00 00.
void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xFF));
}

// Stands before the archive as the program's own bytes. Data offsets count from the start of the
// whole file, which is why the packing call is given this length of 19.
const std::string kHead = "program image bytes";

// The rows cover a file that inflates to several 4096-byte buffers, the top folder, an empty file
// in a nested folder, and a system file that the installer handles apart from the rest.
std::vector<sfxpack::PackEntry> Sample() {
    return {{"Strivel", "SVSoftware\\", std::string(20000, 'S'), 0755},
            {"readme.txt", "\\", "top level"},
            {"empty.cfg", "SVSoftware\\Data\\", ""},
            {"libx.so", "System32\\", "system file"}};
}

std::string SampleFile() { return kHead + sfxpack::BuildArchive(kHead.size(), Sample()); }

// One row with the given fields, then the trailer.
std::string OneRow(uint32_t offset, uint32_t inflated, uint32_t compressed, const std::string& name,
                   const std::string& folder, uint32_t count = 1) {
    // Builds the file by hand so that a field can hold a value that does not fit. No data lies
    // between the head and the directory, so the data area ends at byte 19 and a row reaching
    // beyond that is refused. Zero offset and sizes always fit, which leaves the name, folder or
    // count to decide the result.
    std::string file = kHead, directory;
    PutLE32(directory, offset);
    PutLE32(directory, inflated);
    PutLE32(directory, compressed);
    directory += name;
    PutLE32(directory, uint32_t(name.size()));
    directory += folder;
    PutLE32(directory, uint32_t(folder.size()));
    file += directory;
    PutLE32(file, count);
    return file + "1.10!VARK_SFX!";
}

class Archive : public ::testing::Test {
protected:
    // Each call writes under a new number, so one test can keep several archives side by side.
    fs::path Put(const std::string& bytes) {
        const fs::path p = root.Path() / ("archive" + std::to_string(++m_n));
        WriteFile(p, bytes);
        return p;
    }
    testsupport::TempFolder root{"sfx"};

private:
    int m_n = 0;
};

TEST_F(Archive, DirectoryResults) {
    std::string noTrailer = SampleFile();
    // Losing one byte shifts the trailer, so the magic no longer lines up with the last ten bytes.
    noTrailer.resize(noTrailer.size() - 1);
    std::string otherVersion = SampleFile();
    // The version starts 14 bytes from the end: four of its own and ten of magic.
    otherVersion.replace(otherVersion.size() - 14, 4, "1.12");
    // No directory is needed, because a zero count is reported before any row is read.
    std::string countZero = kHead;
    PutLE32(countZero, 0);
    countZero += "1.10!VARK_SFX!";
    // Count 257 is one over the limit. Count 3 is within it, but only one row exists: the second
    // read takes the last four bytes of the head, "ytes", as a folder length, which is far above
    // 1000. The row with offset 10 and size 100 would end at 110, past byte 19.
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"a good archive", SampleFile(), EXTRACT_OK},
        {"no trailer (cut short)", noTrailer, EXTRACT_NOT_ARCHIVE},
        {"another version", otherVersion, EXTRACT_NOT_ARCHIVE},
        {"count 0", countZero, EXTRACT_EMPTY},
        {"shorter than a trailer", "!VARK_SFX!", EXTRACT_NOT_ARCHIVE},
        {"count 257", OneRow(0, 0, 0, "a", "\\", 257), EXTRACT_NOT_ARCHIVE},
        {"count larger than the file", OneRow(0, 0, 0, "a", "\\", 3), EXTRACT_NOT_ARCHIVE},
        {"name of 1001 bytes", OneRow(0, 0, 0, std::string(1001, 'n'), "\\"), EXTRACT_NOT_ARCHIVE},
        {"folder climbing out", OneRow(0, 0, 0, "a", "..\\"), EXTRACT_NOT_ARCHIVE},
        {"folder climbing out further down", OneRow(0, 0, 0, "a", "Sub\\..\\..\\"), EXTRACT_NOT_ARCHIVE},
        {"absolute folder", OneRow(0, 0, 0, "a", "\\etc\\"), EXTRACT_NOT_ARCHIVE},
        {"name with a separator", OneRow(0, 0, 0, "../a", "\\"), EXTRACT_NOT_ARCHIVE},
        {"empty name", OneRow(0, 0, 0, "", "\\"), EXTRACT_NOT_ARCHIVE},
        {"stream past the directory", OneRow(10, 5, 100, "a", "\\"), EXTRACT_NOT_ARCHIVE},
        {"offset far past the end", OneRow(0xFFFFFFF0u, 5, 100, "a", "\\"), EXTRACT_NOT_ARCHIVE},
    };
    for (const auto& c : cases) {
        const fs::path p = Put(c.bytes);
        CSelfExtractor x(p);
        EXPECT_EQ(x.ReadDirectory(p), c.code) << c.what;
        if (c.code != EXTRACT_OK) {
            // A refused archive must not leave rows that a caller could go on to extract.
            EXPECT_TRUE(x.Entries().empty()) << c.what;
        }
    }
    CSelfExtractor missing(root.Path() / "none");
    EXPECT_EQ(missing.ReadDirectory(root.Path() / "none"), EXTRACT_CANNOT_OPEN);
}

// For a progress event `name` holds the percent as text, otherwise the file name.
struct Event {
    int code;
    std::string name;
};

// The code decides what `data` points to: a uint32_t for progress, an entry for the others. The
// value is copied at once because the percent is a local of ExtractFile and is gone after the
// call.
void Record(int code, const void* data, void* user) {
    auto* events = static_cast<std::vector<Event>*>(user);
    if (code == EXTRACT_CB_PROGRESS)
        events->push_back({code, std::to_string(*static_cast<const uint32_t*>(data))});
    else
        events->push_back({code, static_cast<const stArchiveEntry*>(data)->name});
}

TEST_F(Archive, ExtractsRowsLastToFirstIntoTheirFolders) {
    const fs::path p = Put(SampleFile());
    CSelfExtractor x(p);
    std::vector<Event> events;
    const fs::path target = root.Path() / "target";
    ASSERT_EQ(x.Extract(target, &Record, &events), EXTRACT_OK);
    std::vector<std::string> order;
    // Progress events are left out, since their number depends on how the streams divide into
    // buffers.
    for (const auto& e : events)
        if (e.code != EXTRACT_CB_PROGRESS) order.push_back(std::to_string(e.code) + " " + e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"1000 libx.so", "1001 libx.so", "1000 empty.cfg", "1001 empty.cfg",
                                               "1000 readme.txt", "1001 readme.txt", "1000 Strivel", "1001 Strivel"}));
    EXPECT_EQ(events.back().code, EXTRACT_CB_FILE_DONE);
    bool sawHundred = false;
    // A row's last step has consumed all its input, so 100 must turn up among the percents.
    for (const auto& e : events) sawHundred |= e.code == EXTRACT_CB_PROGRESS && e.name == "100";
    EXPECT_TRUE(sawHundred);
    EXPECT_EQ(ReadFile(target / "readme.txt"), "top level") << "folder \\ is the target itself";
    EXPECT_EQ(ReadFile(target / "SVSoftware" / "Strivel"), std::string(20000, 'S'));
    EXPECT_TRUE(fs::exists(target / "SVSoftware" / "Data" / "empty.cfg"));
    EXPECT_EQ(ReadFile(target / "System32" / "libx.so"), "system file");
}

// The mask keeps the set-id bits as well as the nine permission bits, so the test below can see
// whether one slipped through.
fs::perms ModeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST_F(Archive, EachFileGetsItsModeFromTheArchive) {
    ::umask(022);
    // With the umask fixed at 022, a file created with 0666 ends up as 0644. That is the mode
    // expected wherever the archive gives none.
    struct Case {
        const char* what;
        sfxpack::ArchiveFormat format;
        fs::perms program, text;
    } cases[] = {
        {"modes in the archive", sfxpack::ArchiveFormat::WithModes, fs::perms(0755), fs::perms(0644)},
        {"an archive of the older version carries none", sfxpack::ArchiveFormat::WithoutModes, fs::perms(0644),
         fs::perms(0644)},
    };
    for (const auto& c : cases) {
        auto entries = Sample();
        // The reader masks 04755 with 0777, which leaves 0755 and no set-id bit.
        entries.push_back({"setid", "\\", "x", 04755});
        const fs::path p = Put(kHead + sfxpack::BuildArchive(kHead.size(), entries, c.format));
        CSelfExtractor x(p);
        const fs::path target = root.Path() / c.what;
        ASSERT_EQ(x.Extract(target), EXTRACT_OK) << c.what;
        EXPECT_EQ(ModeOf(target / "SVSoftware" / "Strivel"), c.program) << c.what;
        EXPECT_EQ(ModeOf(target / "readme.txt"), c.text) << c.what;
        EXPECT_EQ(ModeOf(target / "setid") & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none)
            << c.what << ": set-id bits never come from an archive";
    }
}

TEST_F(Archive, ADamagedStreamFailsItsRowAndLeavesNoFile) {
    // readme.txt's stream is the second; spoil a byte inside it, then cut another short.
    const auto entries = Sample();
    std::string bytes = SampleFile();
    CSelfExtractor reader(Put(bytes));
    ASSERT_EQ(reader.ReadDirectory(Put(bytes)), EXTRACT_OK);
    // A copy of the second row in file order. Its offset counts from the start of the file, so it
    // can index `bytes` directly.
    const stArchiveEntry readme = reader.Entries()[1];
    // The XOR is sure to change the byte, and the middle of the stream avoids touching its
    // neighbours.
    bytes[readme.dataOffset + readme.compressedSize / 2] ^= 0x55;
    const fs::path p = Put(bytes);
    CSelfExtractor x(p);
    const fs::path target = root.Path() / "damaged";
    EXPECT_EQ(x.Extract(target), EXTRACT_SOME_FAILED);
    EXPECT_FALSE(fs::exists(target / "readme.txt")) << "no truncated file may stay";
    EXPECT_EQ(ReadFile(target / "SVSoftware" / "Strivel"), std::string(20000, 'S')) << "the other rows still land";

    // A row whose declared sizes do not match its stream.
    const std::string stream =
        sfxpack::BuildArchive(kHead.size(), {{"a", "\\", "hello world"}}, sfxpack::ArchiveFormat::WithoutModes);
    // The text inflates to 11 bytes, so one size is too small and the other too large. The stream
    // itself is intact and reaches its end, so only the comparison with the declared size can fail
    // the row.
    for (uint32_t inflated : {5u, 50u}) {
        std::string good = kHead + stream;
        // The inflated size is the second field of the only row: right after the data.
        const size_t rowStart = good.size() - 18 - (12 + 1 + 4 + 1 + 4);
        // The step of 4 skips the data offset. Changing the low byte is enough, because 11 leaves
        // the three higher bytes zero.
        good[rowStart + 4] = char(inflated);
        const fs::path q = Put(good);
        CSelfExtractor y(q);
        EXPECT_EQ(y.Extract(root.Path() / ("size" + std::to_string(inflated))), EXTRACT_SOME_FAILED) << inflated;
    }
}

// Zero size gives 100 whatever was done. 10,000,000 is the last size that multiplies first. For
// 30,000,000 the divisor is 300,000, so 15,000,000 gives 50 and 29,999,999 is cut down to 99.
TEST(ArchivePercent, OfTheCurrentRow) {
    struct Case {
        uint32_t done, size, percent;
    } cases[] = {
        {0, 0, 100}, {5, 0, 100}, {0, 10, 0}, {5, 10, 50}, {10, 10, 100},
        {10000000, 10000000, 100}, {15000000, 30000000, 50}, {29999999, 30000000, 99},
    };
    for (const auto& c : cases) EXPECT_EQ(CSelfExtractor::Percent(c.done, c.size), c.percent) << c.done << "/" << c.size;
}

// The installer program itself, with an archive appended by the packing tool.
class Installer : public ::testing::Test {
protected:
    // Packs the sample rows onto the real installer program, and puts a different libx.so in the
    // system folder beforehand so that a replacement would be noticed.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sfxpack::WriteInstaller(platform::ProgramFolder() / "SV900Update", Installer_(), Sample(), &error))
            << error;
        paths.installer = Installer_();
        paths.systemFolder = root.Path() / "system";
        paths.desktop = root.Path() / "Desktop";
        fs::create_directories(paths.desktop);
        WriteFile(paths.systemFolder / "libx.so", "the system's own");
    }
    fs::path Installer_() const { return root.Path() / "SV900Update-packed"; }
    fs::path Folder() const { return root.Path() / "Log Viewer"; }
    testsupport::TempFolder root{"installer"};
    LogViewerInstallPaths paths;
};

TEST_F(Installer, InstallsFromItsOwnArchive) {
    std::string error;
    // The second argument chooses the mode: true installs and false updates.
    ASSERT_TRUE(CLogViewerInstall(paths).Run(Folder(), true, &error)) << error;
    EXPECT_EQ(ReadFile(Folder() / "Strivel"), std::string(20000, 'S'));
    EXPECT_TRUE(fs::exists(Folder() / "Data" / "empty.cfg"));
    EXPECT_FALSE(fs::exists(Folder() / "UpdateFiles")) << "the work folder goes";
    EXPECT_FALSE(fs::exists(Folder() / "readme.txt")) << "rows outside SVSoftware stay in the work folder";
    EXPECT_EQ(ReadFile(paths.systemFolder / "libx.so"), "the system's own") << "system files are never replaced";
    const std::string entry = ReadFile(paths.desktop / kDesktopEntryName);
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Name=Strivel Log Viewer\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + (Folder() / "Strivel").string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Path=" + Folder().string() + "\n"), std::string::npos) << entry;

    // With the desktop entry and the system file both gone, the update shows which of the two it
    // brings back.
    fs::remove(paths.desktop / kDesktopEntryName);
    fs::remove(paths.systemFolder / "libx.so");
    ASSERT_TRUE(CLogViewerInstall(paths).Run(Folder(), false, &error)) << error;
    EXPECT_FALSE(fs::exists(paths.desktop / kDesktopEntryName)) << "an update makes no desktop entry";
    EXPECT_EQ(ReadFile(paths.systemFolder / "libx.so"), "system file") << "a missing system file is added";
}

TEST_F(Installer, TheInstalledViewerStartsAndAnUpdateKeepsItsMode) {
    // The packing tool on a folder as the maker lays it out: a program (a
    // stand-in that exits at once) and a data file.
    ::umask(022);
    const fs::path payload = root.Path() / "payload";
    WriteFile(payload / "SVSoftware" / "Strivel", ReadFile("/bin/true"));
    // The mode is set on the payload file because the packing tool has to carry it from there into
    // the archive and on to the installed copy.
    fs::permissions(payload / "SVSoftware" / "Strivel", fs::perms(0755));
    WriteFile(payload / "SVSoftware" / "Languages.txt", "text");
    const auto packed = platform::RunProgram((platform::ProgramFolder() / "StrivelSfxPack").string(),
                                             {(platform::ProgramFolder() / "SV900Update").string(),
                                              Installer_().string(), payload.string()},
                                             {}, std::chrono::seconds(60));
    ASSERT_TRUE(packed.Succeeded()) << packed.err;
    // The second pass runs over the files of the first, so it shows that replacing an existing
    // program keeps it executable.
    for (bool install : {true, false}) {
        SCOPED_TRACE(install ? "install" : "update");
        std::string error;
        ASSERT_TRUE(CLogViewerInstall(paths).Run(Folder(), install, &error)) << error;
        EXPECT_EQ(ModeOf(Folder() / "Strivel"), fs::perms(0755));
        EXPECT_EQ(ModeOf(Folder() / "Languages.txt"), fs::perms(0644));
        const auto started = platform::RunProgram((Folder() / "Strivel").string(), {}, {}, std::chrono::seconds(30));
        EXPECT_TRUE(started.Succeeded()) << "the installed viewer starts (exit " << started.exitCode << ")";
    }
}

TEST_F(Installer, ATruncatedCopyIsNoArchiveAndChangesNothing) {
    std::string bytes = ReadFile(Installer_());
    // The cut takes the whole 18-byte trailer and the end of the directory, so the magic is not
    // found.
    bytes.resize(bytes.size() - 100);
    WriteFile(Installer_(), bytes);
    CSelfExtractor x(Installer_());
    EXPECT_EQ(x.Extract(root.Path() / "t"), EXTRACT_NOT_ARCHIVE);
    // An earlier installation is put in place to prove that a failed run leaves it as it was.
    WriteFile(Folder() / "Strivel", "the installed one");
    std::string error;
    EXPECT_FALSE(CLogViewerInstall(paths).Run(Folder(), true, &error));
    // The message carries the extractor's result code, here EXTRACT_NOT_ARCHIVE.
    EXPECT_NE(error.find("1001"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(Folder() / "Strivel"), "the installed one");
    EXPECT_FALSE(fs::exists(Folder() / "UpdateFiles"));
    EXPECT_FALSE(fs::exists(paths.desktop / kDesktopEntryName));
}

}  // namespace
