// Packing sets into archives, the disk limits and the housekeeping passes.

#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"

#include <functional>

#include "Platform/NamedMutex.h"
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Builds log sets as plain files in the automatic and manual log folders, runs one housekeeping
// step on them and reads the outcome from the folder listing. Free space comes from m_freeBytes,
// so a case can place it exactly on a limit or make it unreadable.
class HousekeepingTest : public StorageFolders {
protected:
    // Built on first use and then kept, so flags set through one call are still there in the next.
    // A change of m_freeBytes takes effect later too, as the low-disk case shows.
    CLogHousekeeping& Disk() {
        if (!m_disk) m_disk = std::make_unique<CLogHousekeeping>(DiskOptions());
        return *m_disk;
    }

    // A set of two data files in the folder, with the given side files.
    void MakeSet(const fs::path& folder, const std::string& name, std::initializer_list<const char*> sides = {}) {
        // The index has a header line, then lines that each name a data file and its curves. The
        // first data file is named on two lines in a row, which gives FilesOfLogSet a repeat to
        // drop. No line break ends the file.
        Put(folder / (name + ".set"), "5, 1.0.0.1, 2, Line 4\r\n" + name + "-a.sav,0-1,0-2\r\n" + name +
                                          "-a.sav,0-3\r\n" + name + "-b.sav,0-4");
        Put(folder / (name + "-a.sav"), "records a");
        Put(folder / (name + "-b.sav"), "records b");
        for (const char* side : sides) Put(folder / (name + side), side);
    }

    std::unique_ptr<CLogHousekeeping> m_disk;
};

// The file list starts with the index, follows with the data files in index order and ends with
// the side files. The same list decides what is packed and what is deleted, so a file missing from
// it would stay behind on its own.
TEST_F(HousekeepingTest, SetIsPackedWithItsDataAndSideFilesThenDeleted) {
    MakeSet(AutoLogs(), "2025-01-05", {".lgc", ".ct3"});
    EXPECT_EQ(FilesOfLogSet(AutoLogs() / "2025-01-05.set"),
              (std::vector<std::string>{"2025-01-05.set", "2025-01-05-a.sav", "2025-01-05-b.sav", "2025-01-05.lgc",
                                        "2025-01-05.ct3"}))
        << "a name repeated right after itself is taken once";
    // The first argument asks for the packed files to be deleted; they may go once the archive is
    // complete.
    ASSERT_TRUE(Disk().CompressLogSet(true, AutoLogs() / "2025-01-05.set"));
    EXPECT_EQ(Listing(AutoLogs()), (std::set<std::string>{"2025-01-05.sez"}));
    EXPECT_EQ(ArchiveEntries(AutoLogs() / "2025-01-05.sez"),
              (std::set<std::string>{"2025-01-05.set", "2025-01-05-a.sav", "2025-01-05-b.sav", "2025-01-05.lgc",
                                     "2025-01-05.ct3"}));
}

TEST_F(HousekeepingTest, KeepingTheFilesLeavesThemBesideTheArchive) {
    MakeSet(UserLogs(), "Shift1");
    ASSERT_TRUE(Disk().CompressLogSet(false, UserLogs() / "Shift1.set"));
    EXPECT_EQ(Listing(UserLogs()),
              (std::set<std::string>{"Shift1.set", "Shift1-a.sav", "Shift1-b.sav", "Shift1.sez"}));
}

// One row of the free-space table: the bytes reported free and whether packing is expected to
// happen.
struct FreeSpaceCase {
    const char* name;
    uint64_t freeBytes;
    bool packed;
};

class HousekeepingFreeSpace : public HousekeepingTest, public ::testing::WithParamInterface<FreeSpaceCase> {};

// The limit itself is not enough: 50,000,000 free bytes refuse and 50,000,001 pack. An archive
// needs room beside the originals, which are deleted after it is written.
TEST_P(HousekeepingFreeSpace, PackingNeedsMoreThan50MillionBytes) {
    m_freeBytes = GetParam().freeBytes;
    MakeSet(AutoLogs(), "2025-01-05");
    Disk().CompressLogSet(true, AutoLogs() / "2025-01-05.set");
    if (GetParam().packed) {
        EXPECT_EQ(Listing(AutoLogs()), (std::set<std::string>{"2025-01-05.sez"}));
    } else {
        EXPECT_EQ(Listing(AutoLogs()),
                  (std::set<std::string>{"2025-01-05.set", "2025-01-05-a.sav", "2025-01-05-b.sav"}))
            << "no archive, every file kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, HousekeepingFreeSpace,
                         ::testing::Values(FreeSpaceCase{"AtTheLimit", 50'000'000, false},
                                           FreeSpaceCase{"JustAbove", 50'000'001, true},
                                           FreeSpaceCase{"NoneLeft", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HousekeepingTest, FreeSpaceThatCannotBeReadStopsPacking) {
    // Leaves the optional empty, which stands for a figure that could not be read. Packing takes
    // that as no room, whereas IsDiskLow takes the same case as not low.
    m_freeBytes.reset();
    MakeSet(AutoLogs(), "2025-01-05");
    Disk().CompressLogSet(true, AutoLogs() / "2025-01-05.set");
    EXPECT_EQ(Listing(AutoLogs()).count("2025-01-05.sez"), 0u);
    EXPECT_EQ(Listing(AutoLogs()).size(), 3u);
}

TEST_F(HousekeepingTest, IndexNamingFilesOutsideItsFolderNeverTouchesThem) {
    Put(Data() / "outside.sav", "not part of any set");
    fs::create_directories(AutoLogs());
    fs::copy_file(Fixture("set-index-with-traversal.set"), AutoLogs() / "2025-01-06.set");
    Put(AutoLogs() / "Mon Jan  6 14-03-05 2025.sav", "records");
    // Names that lead out of the folder are dropped from the list, and the set's own data file
    // stays in it. The set can therefore still be packed.
    EXPECT_EQ(FilesOfLogSet(AutoLogs() / "2025-01-06.set"),
              (std::vector<std::string>{"2025-01-06.set", "Mon Jan  6 14-03-05 2025.sav"}));
    // Asked to delete what it packed, so a name let through would cost the outside file its
    // existence and not just put a copy in the archive.
    ASSERT_TRUE(Disk().CompressLogSet(true, AutoLogs() / "2025-01-06.set"));
    EXPECT_EQ(Read(Data() / "outside.sav"), "not part of any set");
    EXPECT_EQ(ArchiveEntries(AutoLogs() / "2025-01-06.sez"),
              (std::set<std::string>{"2025-01-06.set", "Mon Jan  6 14-03-05 2025.sav"}));
}

// Packing the rest and deleting it would leave an index that names a data file no archive holds.
// The set stays loose instead, with the remaining data file untouched.
TEST_F(HousekeepingTest, DataFileMissingFromTheFolderKeepsTheSet) {
    MakeSet(AutoLogs(), "2025-01-05");
    fs::remove(AutoLogs() / "2025-01-05-b.sav");
    Disk().CompressLogSet(true, AutoLogs() / "2025-01-05.set");
    EXPECT_EQ(Listing(AutoLogs()), (std::set<std::string>{"2025-01-05.set", "2025-01-05-a.sav"}));
}

TEST_F(HousekeepingTest, SetInUseIsNeitherPackedNorDeleted) {
    MakeSet(UserLogs(), "Viewed");
    MakeSet(UserLogs(), "Idle");
    // The mark is made for the .sez name while the folder holds the .set, and it still holds the
    // set back. Whoever uses a set can mark it without knowing which of the two forms is on disk.
    auto mark = platform::NamedMutex::Create(LogSetInUseName(UserLogs() / "Viewed.sez"));
    ASSERT_TRUE(mark);
    Disk().m_bCompressUserLogs = true;
    Disk().CompressIdleUserLogs({});
    // The pass clears its request flag even though it had to skip a set. The skipped set waits for
    // a later pass.
    EXPECT_FALSE(Disk().m_bCompressUserLogs);
    const auto names = Listing(UserLogs());
    EXPECT_TRUE(names.count("Idle.sez") && !names.count("Idle.set"));
    EXPECT_TRUE(names.count("Viewed.set") && !names.count("Viewed.sez"));
    // Ends the use of the set. The next call packs it although the flag is now false, so the flag
    // is a matter for whoever calls and not for this method.
    mark.reset();
    Disk().CompressIdleUserLogs({});
    EXPECT_TRUE(Listing(UserLogs()).count("Viewed.sez"));
}

TEST_F(HousekeepingTest, OpenManualSetIsSkipped) {
    MakeSet(UserLogs(), "Open");
    Disk().CompressIdleUserLogs(UserLogs() / "OPEN.set");  // compared without regard to case
    EXPECT_TRUE(Listing(UserLogs()).count("Open.set"));
}

TEST_F(HousekeepingTest, OldAutomaticSetsArePackedButNotTheOpenOne) {
    MakeSet(AutoLogs(), "2025-01-05");
    MakeSet(AutoLogs(), "2025-01-06");
    MakeSet(AutoLogs(), "2025-01-06-1");
    // The open set is recognised by its whole name. 2025-01-06 shares the date and the beginning
    // of the name, and must still be packed.
    Disk().CompressOldAutoLogs(AutoLogs() / "2025-01-06-1.set");
    const auto names = Listing(AutoLogs());
    EXPECT_TRUE(names.count("2025-01-05.sez") && names.count("2025-01-06.sez"))
        << "today's plain set is packed when a numbered one is open";
    EXPECT_TRUE(names.count("2025-01-06-1.set") && !names.count("2025-01-06-1.sez"));
}

TEST_F(HousekeepingTest, WithoutAnOpenSetTodaysIsKept) {
    MakeSet(AutoLogs(), "2025-01-05");
    MakeSet(AutoLogs(), "2025-01-06");  // the clock says 6 January
    // An empty path means no set is open. The date then decides: the set named after today is
    // kept, since recording may continue it, and the older one is packed.
    Disk().CompressOldAutoLogs({});
    const auto names = Listing(AutoLogs());
    EXPECT_TRUE(names.count("2025-01-05.sez"));
    EXPECT_TRUE(names.count("2025-01-06.set") && !names.count("2025-01-06.sez"));
}

TEST_F(HousekeepingTest, TrimDeletesOldestArchivesUntilTheHighMark) {
    for (const char* name : {"2025-01-05.sez", "2025-01-05-1.sez", "2025-01-04.sez", "2025-01-07.sez"})
        Put(AutoLogs() / name, "z");
    Put(AutoLogs() / "2025-01-03.set", "an unpacked set stays");
    std::vector<std::string> deleted;
    auto options = DiskOptions();
    // Every deletion frees 100 bytes.
    options.freeSpace = [&](const fs::path&) -> std::optional<uint64_t> {
        size_t archives = 0;
        for (const auto& name : Listing(AutoLogs())) archives += name.find(".sez") != std::string::npos;
        // With four archives the figure is 1000, and it grows by 100 for each one gone: 1100 with
        // three left, 1200 with two.
        return 1000 + (4 - archives) * 100;
    };
    CLogHousekeeping disk(options);
    // Free space of 1000 is not above the low mark, so 2025-01-04 goes first. That gives 1100,
    // still under the high mark, so 2025-01-05-1 follows. At 1200 the mark is reached and the
    // other two archives stay.
    disk.TrimLogFolder(1000, 1200);  // exactly at the low mark: trimming starts
    EXPECT_EQ(Listing(AutoLogs()), (std::set<std::string>{"2025-01-05.sez", "2025-01-07.sez", "2025-01-03.set"}))
        << "\"-\" sorts before \".\": 2025-01-05-1 goes before 2025-01-05";
    // Free space is 1200 by now. The high mark of 5000 is far off, but it counts just after
    // trimming has begun, and the low mark of 999 does not let it begin.
    disk.TrimLogFolder(999, 5000);  // above the low mark: nothing
    EXPECT_EQ(Listing(AutoLogs()).size(), 3u);
}

TEST_F(HousekeepingTest, TrimKeepsAnArchiveInUse) {
    Put(AutoLogs() / "2025-01-04.sez", "z");
    Put(AutoLogs() / "2025-01-05.sez", "z");
    auto mark = platform::NamedMutex::Create(LogSetInUseName(AutoLogs() / "2025-01-04.sez"));
    ASSERT_TRUE(mark);
    m_freeBytes = 10;
    // The figure stays at 10 however much is deleted, so the high mark is out of reach and every
    // archive is tried. The one in use is passed over and does not end the loop, since the newer
    // one behind it is deleted.
    Disk().TrimLogFolder(100, 200);
    EXPECT_EQ(Listing(AutoLogs()), (std::set<std::string>{"2025-01-04.sez"}));
}

// The limit itself still counts as enough: the disk is low from 74,999,999 bytes downwards.
TEST_F(HousekeepingTest, DiskLowBelow75MillionBytes) {
    m_freeBytes = 75'000'000;
    EXPECT_FALSE(Disk().IsDiskLow(Data()));
    m_freeBytes = 74'999'999;
    EXPECT_TRUE(Disk().IsDiskLow(Data()));
    m_freeBytes.reset();
    EXPECT_FALSE(Disk().IsDiskLow(Data())) << "an unreadable figure is not low";
}

TEST_F(HousekeepingTest, PassPacksBothKindsAsItsFlagsSay) {
    MakeSet(AutoLogs(), "2025-01-05");
    MakeSet(UserLogs(), "Shift1");
    Disk().Pass({}, {});
    EXPECT_TRUE(Listing(AutoLogs()).count("2025-01-05.set")) << "no flag set, nothing packed";
    Disk().m_bCompressAutoLogs = true;
    Disk().m_bCompressUserLogs = true;
    // The automatic flag is a standing setting and stays true after the pass, unlike the manual
    // flag, which CompressIdleUserLogs clears as a one-time request.
    Disk().Pass({}, {});
    EXPECT_TRUE(Listing(AutoLogs()).count("2025-01-05.sez"));
    EXPECT_TRUE(Listing(UserLogs()).count("Shift1.sez"));
    EXPECT_TRUE(Disk().m_bCompressAutoLogs) << "never cleared";
}

// Every way packing can fail answers false and leaves the set and an older
// archive as they were: the remote transfer deletes the index on true.
class HousekeepingUnpacked;
// One way of making packing fail. The callback takes the fixture by reference, which is why the
// class is declared ahead of this struct: each of the two needs the other's name.
struct UnpackedCase {
    const char* name;
    std::function<void(HousekeepingUnpacked&)> spoil;
};

// The members are public because the callbacks are lambdas outside the class and could not reach
// the protected ones they work on.
class HousekeepingUnpacked : public HousekeepingTest, public ::testing::WithParamInterface<UnpackedCase> {
public:
    void SetFree(std::optional<uint64_t> bytes) { m_freeBytes = bytes; }
    void SetStop() { m_stop = 1; }
    void Remove(const std::string& name) { fs::remove(AutoLogs() / name); }
    void HoldMark() { m_mark = platform::NamedMutex::Create(LogSetInUseName(AutoLogs() / "2025-01-05.set")); }

    // Held by the fixture so that the mark outlives the callback that made it and is still in
    // place while CompressLogSet runs.
    std::unique_ptr<platform::NamedMutex> m_mark;
};

TEST_P(HousekeepingUnpacked, AnswersFalseAndKeepsEverything) {
    MakeSet(AutoLogs(), "2025-01-05");
    // Stands under the very name the new archive would get. Packing that wrote straight over it
    // would destroy it before the failure was known.
    Put(AutoLogs() / "2025-01-05.sez", "an older archive");
    GetParam().spoil(*this);
    // Listed after the callback, because one of them removes a data file itself.
    const auto before = Listing(AutoLogs());
    EXPECT_FALSE(Disk().CompressLogSet(true, AutoLogs() / "2025-01-05.set"));
    EXPECT_EQ(Listing(AutoLogs()), before);
    EXPECT_EQ(Read(AutoLogs() / "2025-01-05.sez"), "an older archive");
}

// The rows cover a set in use, space exactly at the limit, an unreadable figure, an incomplete set
// and a requested stop. Each must give false by itself, with everything else in order.
INSTANTIATE_TEST_SUITE_P(
    Failures, HousekeepingUnpacked,
    ::testing::Values(UnpackedCase{"SetInUse", [](HousekeepingUnpacked& t) { t.HoldMark(); }},
                      UnpackedCase{"AtTheSpaceLimit", [](HousekeepingUnpacked& t) { t.SetFree(50'000'000); }},
                      UnpackedCase{"FreeSpaceUnknown", [](HousekeepingUnpacked& t) { t.SetFree(std::nullopt); }},
                      UnpackedCase{"DataFileMissing", [](HousekeepingUnpacked& t) { t.Remove("2025-01-05-b.sav"); }},
                      UnpackedCase{"Stopping", [](HousekeepingUnpacked& t) { t.SetStop(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer is false and no empty archive is left, which a later look at the folder could take
// for a packed set.
TEST_F(HousekeepingTest, MissingIndexPacksNothing) {
    EXPECT_FALSE(Disk().CompressLogSet(true, AutoLogs() / "2025-01-07.set"));
    EXPECT_FALSE(fs::exists(AutoLogs() / "2025-01-07.sez"));
}

TEST_F(HousekeepingTest, MissingPackerPacksNothing) {
    MakeSet(AutoLogs(), "2025-01-05");
    auto options = DiskOptions();
    options.packerModule = "NoSuchPacker";
    // Needs its own object, since Disk() hands out one with the fixture's unchanged options. A
    // packer that cannot be loaded counts as a failure like any other, and the three files remain.
    CLogHousekeeping disk(options);
    EXPECT_FALSE(disk.CompressLogSet(true, AutoLogs() / "2025-01-05.set"));
    EXPECT_EQ(Listing(AutoLogs()).size(), 3u);
}

// An entry is the time on a line of its own, the message and an empty line, each ended by CR LF.
// The day is padded to two places, hence the two spaces before the 6.
TEST_F(HousekeepingTest, ErrorFileEntry) {
    ASSERT_TRUE(AppendErrorFile(Data(), "Delete file error - 32 - /x/a.sav", LocalTime(2025, 1, 6, 14, 3, 5)));
    EXPECT_EQ(Read(Data() / "error.txt"), "Mon Jan  6 14:03:05 2025\r\nDelete file error - 32 - /x/a.sav\r\n\r\n");
}

}  // namespace
