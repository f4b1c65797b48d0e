// Default-settings archives: saved, listed, restored only when they unpack
// whole and fit the unit, and the default records the reload posts.

#include "StrivelLogic/StrivelServer/Storage/DefaultsArchive.h"

#include <map>

#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Gives the cases a DefaultSettings folder with record files in it. A typical case saves an
// archive, changes the loose files and then restores, so that a file's content tells whether the
// archive or the folder won. The archives lie in the same folder as the files they were packed
// from.
class DefaultsTest : public StorageFolders {
protected:
    fs::path Defaults() const { return Data() / "DefaultSettings"; }

    // A failed ASSERT_TRUE in here leaves this helper alone; the calling test is marked as failed
    // but runs on.
    void PutRecord(const std::string& name, const std::string& record) {
        fs::create_directories(Defaults());
        ASSERT_TRUE(strivel::WriteRecordFile(Defaults() / name, record));
    }

    // Defaults saved on a unit of the given type as archive `name`, the folder then changed.
    void SaveArchive(CDefaultsStore& store, const std::string& name, uint8_t unitMode) {
        // A record begins with its code and a second byte, then the payload: 0x28 is 40, the code
        // of a device record. The explicit length 2 builds the prefix by count, not by a
        // terminating zero.
        PutRecord("ConfigDevice.sv", std::string("\x28\x01", 2) + "saved");
        PutRecord("ConfigTime.0", std::string("\x1e\x01", 2) + "saved");
        // The unit type has to be written before packing, because PackDefaults takes
        // DefaultInfo.txt into the archive and a restore compares the type found there.
        ASSERT_TRUE(store.WriteDefaultInfo(unitMode));
        ASSERT_TRUE(store.PackDefaults(name));
        // From here on the folder differs from the archive in two ways: one file has other content
        // and one is gone. A restore must therefore both overwrite and recreate.
        PutRecord("ConfigDevice.sv", std::string("\x28\x01", 2) + "changed");
        fs::remove(Defaults() / "ConfigTime.0");
    }
};

// DefaultInfo.txt travels with the configuration files, but the archive being written, which lies
// in the same folder, is not packed into itself.
TEST_F(DefaultsTest, SavedArchiveHoldsEveryConfigFileAndTheUnitType) {
    CDefaultsStore store(Data());
    SaveArchive(store, "Line1", 2);
    EXPECT_EQ(Read(Defaults() / "DefaultInfo.txt"), "UnitMode,2\r\n");
    EXPECT_EQ(ArchiveEntries(Defaults() / "Line1.fdz"),
              (std::set<std::string>{"ConfigDevice.sv", "ConfigTime.0", "DefaultInfo.txt"}));
}

TEST_F(DefaultsTest, ListRunsTheNamesTogether) {
    CDefaultsStore store(Data());
    // Asked before anything was saved, the list is an empty text and not an error.
    EXPECT_EQ(store.ListArchives(), "");
    SaveArchive(store, "Line2", 2);
    SaveArchive(store, "Line1", 2);
    // Line2 was saved first, yet Line1 comes first: the order goes by name, not by age. Nothing
    // separates the names, so a reader has to split the text at the .fdz endings.
    EXPECT_EQ(store.ListArchives(), "Line1.fdzLine2.fdz");
    EXPECT_TRUE(store.DeleteArchive("Line2"));
    EXPECT_EQ(store.ListArchives(), "Line1.fdz");
}

TEST_F(DefaultsTest, RestoreReplacesTheDefaults) {
    CDefaultsStore store(Data());
    SaveArchive(store, "Line1", 2);
    ASSERT_EQ(store.RestoreArchive("Line1", 2), RestoreResult::Restored);
    std::string file;
    ASSERT_TRUE(strivel::ReadRecordFile(Defaults() / "ConfigDevice.sv", file));
    // Skips the code and the byte after it to reach the payload. Reading "saved" instead of
    // "changed" shows that the archive's file replaced the loose one.
    EXPECT_EQ(strivel::RecordOf(file).substr(2), "saved");
    EXPECT_TRUE(fs::exists(Defaults() / "ConfigTime.0"));
}

TEST_F(DefaultsTest, ArchiveOfAnotherUnitTypeChangesNothing) {
    CDefaultsStore store(Data());
    SaveArchive(store, "Line1", 10);
    // Saving left the archive's type, 10, in the folder, so the folder's own type is set back to
    // 2. The last check of this test can then tell whether the archive's DefaultInfo.txt was
    // copied over it.
    store.WriteDefaultInfo(2);
    const std::string before = Read(Defaults() / "ConfigDevice.sv");
    EXPECT_EQ(store.RestoreArchive("Line1", 2), RestoreResult::OtherUnitType);
    EXPECT_EQ(Read(Defaults() / "ConfigDevice.sv"), before);
    EXPECT_FALSE(fs::exists(Defaults() / "ConfigTime.0"));
    EXPECT_EQ(Read(Defaults() / "DefaultInfo.txt"), "UnitMode,2\r\n");
}

// A damaged archive and an absent one give the same answer, NotUnpacked. Neither may cost the unit
// its present defaults.
TEST_F(DefaultsTest, ArchiveThatDoesNotUnpackChangesNothing) {
    CDefaultsStore store(Data());
    PutRecord("ConfigDevice.sv", std::string("\x28\x01", 2) + "current");
    Put(Defaults() / "Broken.fdz", "PK\x03\x04 not an archive");
    const auto before = Listing(Defaults());
    EXPECT_EQ(store.RestoreArchive("Broken", 2), RestoreResult::NotUnpacked);
    EXPECT_EQ(store.RestoreArchive("Missing", 2), RestoreResult::NotUnpacked);
    auto after = Listing(Defaults());
    // Unpacking goes through a temp folder below the defaults. The folder itself may remain, so it
    // is taken out of the comparison, but it has to be left empty.
    after.erase("temp");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(Listing(Defaults() / "temp").empty());
}

TEST_F(DefaultsTest, ArchiveWithoutDefaultInfoFits) {
    CDefaultsStore store(Data());
    SaveArchive(store, "Line1", 2);
    // The same files without DefaultInfo.txt.
    auto session = CompressionSession::Open();
    // The packer is driven directly here because PackDefaults would add DefaultInfo.txt.
    ASSERT_TRUE(session);
    auto& packer = session->Library();
    ASSERT_TRUE(packer.CreateArchive((Defaults() / "NoInfo.fdz").string(), 1));
    ASSERT_TRUE(packer.AddFile((Defaults() / "ConfigDevice.sv").string(), 0));
    ASSERT_TRUE(packer.CloseArchive());
    // The device file was saved on a unit of type 2 and is restored on one of type 10. With no
    // type in the archive there is nothing to compare, so the restore goes ahead.
    EXPECT_EQ(store.RestoreArchive("NoInfo", 10), RestoreResult::Restored);
}

// Archives as a drive or another unit may bring them, with more in them than
// configuration: each is refused whole and the defaults stay as they were.
TEST_F(DefaultsTest, AnArchiveCarryingMoreThanConfigurationIsRefusedWhole) {
    const std::string device = std::string("\x28\x01", 2) + "fine";
    const std::string factoryReset = std::string("\x37\x01\x47", 3);  // a generic record: GEN_FACTORY_RESET
    // Two checks are covered. The first two rows have permitted file names but a record code that
    // does not belong to the name, such as 55 in ConfigDevice.sv; the third has a file name that
    // is not configuration at all. Each row also holds one proper file, which must not be restored
    // on its own.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> records;  // file name, record
        std::string trace;
    } cases[] = {
        {"a factory reset as the device settings", {{"ConfigTime.0", std::string("\x1e\x01", 2)},
                                                     {"ConfigDevice.sv", factoryReset}},
         "ConfigDevice.sv holds a record of code 55"},
        {"a device record as channel settings", {{"ConfigDevice.sv", device}, {"ConfigTime.0", device}},
         "ConfigTime.0 holds a record of code 40"},
        {"a reference curve, which the start-up would post", {{"ConfigDevice.sv", device},
                                                               {"curveLearn.0", factoryReset}},
         "curveLearn.0 is no configuration file"},
    };
    CDefaultsStore store(Data());
    PutRecord("ConfigDevice.sv", std::string("\x28\x01", 2) + "current");
    ASSERT_TRUE(store.WriteDefaultInfo(2));
    // Lies outside the defaults folder, so the files prepared for packing do not show up in the
    // comparison of that folder.
    const fs::path staging = Data() / "staging";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(staging);
        fs::create_directories(staging);
        auto session = CompressionSession::Open();
        ASSERT_TRUE(session);
        auto& packer = session->Library();
        ASSERT_TRUE(packer.CreateArchive((Defaults() / "Evil.fdz").string(), 1));
        for (const auto& [file, record] : c.records) {
            ASSERT_TRUE(strivel::WriteRecordFile(staging / file, record));
            ASSERT_TRUE(packer.AddFile((staging / file).string(), 0));
        }
        ASSERT_TRUE(packer.CloseArchive());
        // Maps each regular file to its bytes, so changed content is noticed as well as added or
        // removed names. Subfolders such as temp are passed over and checked separately.
        auto files = [&] {
            std::map<std::string, std::string> bytes;
            for (const auto& name : Listing(Defaults()))
                if (fs::is_regular_file(Defaults() / name)) bytes[name] = Read(Defaults() / name);
            return bytes;
        };
        // Taken after the archive is finished, since the archive is itself a file of this folder
        // and would otherwise count as a difference.
        const auto before = files();

        EXPECT_EQ(store.RestoreArchive("Evil", 2), RestoreResult::Foreign);
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(Listing(Defaults() / "temp").empty()) << "nothing of the archive is left";
        // The loose files in staging are the same ones that were packed, so the check can be asked
        // for its reason directly. rfind with position 0 can match at the start alone, which makes
        // this a prefix test: the text may go on after the expected part.
        EXPECT_EQ(ForeignDefaultsEntry(staging).rfind(c.trace, 0), 0u) << ForeignDefaultsEntry(staging);
    }
}

// A name with a separator in it could lead out of the defaults folder, so all three entry points
// turn it down. A restore answers RefusedName, which a caller can tell from the NotUnpacked of a
// plain name without an archive.
TEST_F(DefaultsTest, NamesThatAreNoPlainNameAreRefused) {
    CDefaultsStore store(Data());
    EXPECT_EQ(store.RestoreArchive("../Line1", 2), RestoreResult::RefusedName);
    EXPECT_FALSE(store.PackDefaults("a/b"));
    EXPECT_FALSE(store.DeleteArchive("../../x"));
}

// DefaultInfo.txt alone is not worth an archive: restoring it would bring back no setting. The
// failed call must not leave an empty .fdz either, or ListArchives would offer it.
TEST_F(DefaultsTest, PackingWithoutConfigFilesMakesNoArchive) {
    CDefaultsStore store(Data());
    fs::create_directories(Defaults());
    store.WriteDefaultInfo(2);
    EXPECT_FALSE(store.PackDefaults("Empty"));
    EXPECT_FALSE(fs::exists(Defaults() / "Empty.fdz"));
}

TEST_F(DefaultsTest, ReloadPostsTheDefaultsInTheUnitsOrder) {
    CDefaultsStore store(Data());
    // The files are written in an order unlike the expected one, so the result cannot come from
    // the order of creation.
    PutRecord("ConfigMachineInputs.sv", std::string("\x24\x01", 2) + "in");
    PutRecord("ConfigDevice.sv", std::string("\x28\x01", 2) + "dev");
    PutRecord("ConfigPartProfileOptions.0", std::string("\x41\x01", 2));
    // In the channel files the record's second byte is the channel plus one: 2 for the file ending
    // in .1.
    PutRecord("ConfigDistance.1", std::string("\x21\x02", 2));
    PutRecord("ConfigTime.1", std::string("\x1e\x02", 2));
    PutRecord("ConfigTime.0", std::string("\x1e\x01", 2));
    PutRecord("ConfigGUI.1", std::string("\x3c\x02", 2));
    PutRecord("ConfigLearn.5", std::string("\x20\x06", 2));  // channel 5 is not in use
    Put(Defaults() / "ConfigLearn.0", std::string("\x00\x00\x00\x09\x20", 5));  // torn
    PutRecord("ConfigPostAnalysis.0", "");  // the length alone: nothing to post
    DefaultsReloadPlan plan;
    plan.unitMode = 20;
    plan.channelCount = 2;
    plan.channelInUse[0] = plan.channelInUse[1] = true;
    // Mode 1 makes the plan take a channel's ConfigTime file, mode 2 its ConfigDistance file.
    plan.measureMode = {1, 2};  // channel 1 belongs to group 1, which measures by distance
    std::vector<uint8_t> codes;
    for (const auto& cmd : store.DefaultConfigCommands(plan)) codes.push_back(cmd->Code());
    // As hexadecimal record codes these are 24, 28, 41, 1e, 21 and 3c: inputs, device, part
    // profile options, channel 0's time, channel 1's distance and channel 1's display.
    // ConfigTime.1 is left out because channel 1 measures by distance. Code 32 is absent since one
    // ConfigLearn file belongs to an unused channel and the other is torn.
    EXPECT_EQ(codes, (std::vector<uint8_t>{36, 40, 65, 30, 33, 60}));
}

TEST_F(DefaultsTest, FactoryAndUnfittingDeletions) {
    CDefaultsStore store(Data());
    for (const char* name : {"ConfigDevice.sv", "ConfigTime.0", "ConfigTime.1", "ConfigTime.2", "ConfigTime.3"})
        Put(Defaults() / name, "x");
    store.WriteDefaultInfo(2);
    // The helper also rewrites ConfigDevice.sv and removes ConfigTime.0, so the folder enters the
    // first deletion with ConfigDevice.sv, ConfigTime.1 to .3, DefaultInfo.txt and the archive.
    SaveArchive(store, "Keep", 2);
    Put(Data() / "CurSettings" / "SV8LogicChan.dsv", "x");
    Put(Data() / "CurSettings" / "curveRun.a0", "x");
    store.DeleteUnfittingDefaults();
    // ConfigDevice.sv, ConfigTime.1 and DefaultInfo.txt go, while ConfigTime.2 and .3 stay. Saved
    // archives are kept.
    EXPECT_EQ(Listing(Defaults()), (std::set<std::string>{"ConfigTime.2", "ConfigTime.3", "Keep.fdz"}));
    store.DeleteFactoryFiles(Data() / "CurSettings");
    // The factory deletion takes ConfigTime.2 as well but leaves ConfigTime.3 and the archive. The
    // settings folder passed in is emptied of both of its files.
    EXPECT_EQ(Listing(Defaults()), (std::set<std::string>{"ConfigTime.3", "Keep.fdz"}));
    EXPECT_TRUE(Listing(Data() / "CurSettings").empty());
}

}  // namespace
