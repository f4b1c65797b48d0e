// Part files (.pp) and machine I/O sets (.io): layout, names, listing, the
// check of the whole file before anything is used, and the load decision.

#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"

#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Writes through CPartStore into the folders StorageFolders supplies, then compares the raw bytes,
// the decoded records or the listing. The decoder, the load decision and the foreign-record check
// are also called directly on in-memory values, so their cases need no folders.
class PartFilesTest : public StorageFolders {};

// The literals contain zero bytes, so std::string gets an explicit length; without it the text
// would end at the first zero. Here that is 2 version bytes + 1 flag byte + (4 + 5) + (4 + 2) for
// two length-prefixed records = 18.
TEST_F(PartFilesTest, PartLayoutIsVersionFlagsThenRecords) {
    CPartStore store(Data());
    ASSERT_TRUE(store.WritePartFile("A", PartKind::Part, 3, {"\x28\x01xyz", "\x41\x01"}));
    EXPECT_EQ(Read(Data() / "PartManager" / "A.pp"),
              std::string("\x01\x02\x03\x00\x00\x00\x05\x28\x01xyz\x00\x00\x00\x02\x41\x01", 18));
    // Same name, other kind: the extension keeps the two files apart, which is why the part read
    // below still returns flags 3 and both part records.
    ASSERT_TRUE(store.WritePartFile("A", PartKind::MachineIO, 3, {"\x24\x01"}));
    EXPECT_EQ(Read(Data() / "PartManager" / "A.io"), std::string("\x01\x02\x00\x00\x00\x02\x24\x01", 8))
        << "no flag byte in a machine I/O set";
    const auto read = store.ReadPartFile("A", PartKind::Part);
    ASSERT_EQ(read.status, PartReadStatus::Ok);
    EXPECT_EQ(read.file.flags, 3);
    EXPECT_EQ(read.file.records, (std::vector<std::string>{"\x28\x01xyz", "\x41\x01"}));
}

// Flags and records are compared only when the status is Ok; the zeros in the failing rows are
// fillers.
struct DecodeCase {
    const char* name;
    std::string bytes;
    PartReadStatus status;
    uint8_t flags;
    size_t records;
};

class PartFileDecode : public ::testing::TestWithParam<DecodeCase> {};

// A failure anywhere decides the status of the whole file, so a caller never gets Ok for the good
// records ahead of a damaged one.
TEST_P(PartFileDecode, WholeFileIsCheckedFirst) {
    const auto result = DecodePartFile(GetParam().bytes, PartKind::Part);
    EXPECT_EQ(result.status, GetParam().status);
    if (result.status == PartReadStatus::Ok) {
        EXPECT_EQ(result.file.flags, GetParam().flags);
        EXPECT_EQ(result.file.records.size(), GetParam().records);
    }
}

// The first two bytes choose the layout: after 1,1 the records start at once and flags read as 0,
// after 1,2 a flag byte must follow. An empty file or version 0 is Unusable, while a known version
// with broken contents is Malformed. LastRecordCutShort has one complete record (length 1, code
// 0x28), then a length of 9 with a single byte behind it, and the complete record does not save
// the file.
INSTANTIATE_TEST_SUITE_P(
    Files, PartFileDecode,
    ::testing::Values(DecodeCase{"Version11HasNoFlagByte", std::string("\x01\x01\x00\x00\x00\x01\x28", 7),
                                 PartReadStatus::Ok, 0, 1},
                      DecodeCase{"EmptyPart", std::string("\x01\x02\x04", 3), PartReadStatus::Ok, 4, 0},
                      DecodeCase{"VersionZero", std::string("\x00\x00\x01", 3), PartReadStatus::Unusable, 0, 0},
                      DecodeCase{"EmptyFile", "", PartReadStatus::Unusable, 0, 0},
                      DecodeCase{"RecordOfLengthZero", std::string("\x01\x02\x00\x00\x00\x00\x00", 7),
                                 PartReadStatus::Malformed, 0, 0},
                      DecodeCase{"LastRecordCutShort",
                                 std::string("\x01\x02\x00\x00\x00\x00\x01\x28\x00\x00\x00\x09\x1e", 13),
                                 PartReadStatus::Malformed, 0, 0},
                      DecodeCase{"LengthCutShort", std::string("\x01\x02\x00\x00\x00", 5), PartReadStatus::Malformed,
                                 0, 0},
                      DecodeCase{"FlagByteMissing", std::string("\x01\x02", 2), PartReadStatus::Malformed, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The 36-character name keeps a to z (26) plus 0123. The second name starts with a character that
// takes two bytes in UTF-8, so its 30 kept characters are 31 bytes; a cut by bytes would drop one
// b too many.
TEST_F(PartFilesTest, NamesAreCutTo30CharactersAndMustBePlain) {
    EXPECT_EQ(CPartStore::PartName("abcdefghijklmnopqrstuvwxyz0123456789"), "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(CPartStore::PartName("Ä" + std::string(35, 'b')), "Ä" + std::string(29, 'b')) << "characters, not bytes";
    for (const char* refused : {"", "..", "../Part", "sub/part", "a\\b", "new\nline"})
        EXPECT_FALSE(CPartStore::PartName(refused)) << refused;
    CPartStore store(Data());
    // A refused name fails a write and reads as Missing, the same status as a file that does not
    // exist. Joined to PartManager unchecked, this name would land in Data() itself, which is
    // where the last check looks.
    EXPECT_FALSE(store.WritePartFile("../escape", PartKind::Part, 0, {}));
    EXPECT_EQ(store.ReadPartFile("../escape", PartKind::Part).status, PartReadStatus::Missing);
    EXPECT_FALSE(fs::exists(Data() / "escape.pp"));
}

// B is written before A to show that the list is sorted, and the folder named Folder.pp to show
// that directories are left out.
TEST_F(PartFilesTest, ListsInBothForms) {
    CPartStore store(Data());
    store.WritePartFile("B", PartKind::Part, 0, {});
    store.WritePartFile("A", PartKind::Part, 0, {});
    store.WritePartFile("IO1", PartKind::MachineIO, 0, {});
    fs::create_directories(Data() / "PartManager" / "Folder.pp");
    // With an empty separator the names keep their extension and run together. With a separator
    // the extension goes and every name, the last included, is followed by it. Number 0 selects
    // parts, 2 selects machine sets, and 1 gives an empty list.
    EXPECT_EQ(store.ListPartFiles(0, ""), "A.ppB.pp");
    EXPECT_EQ(store.ListPartFiles(0, "|"), "A|B|");
    EXPECT_EQ(store.ListPartFiles(2, ""), "IO1.io");
    EXPECT_EQ(store.ListPartFiles(1, ""), "");
    EXPECT_EQ(store.ReadPartFile("Missing", PartKind::Part).status, PartReadStatus::Missing);
}

// The four numbers are filled by position and share one type, so swapping two of them in a row
// still compiles.
struct DecisionCase {
    const char* name;
    uint8_t fileFlags, deviceItem33, permitted, answer;
    PartLoadDecision decision;
};

class PartLoadDecisions : public ::testing::TestWithParam<DecisionCase> {};

// Without permission the result is NeedsLearn, whatever the device item says, unless the file
// flags are 4. With permission, flags 3 and item 3 wait for an answer: 0 gives AskOperator, 2
// gives Load. Item 0 skips the question, so the same file loads at once.
TEST_P(PartLoadDecisions, FromFlagsPermissionAndAnswer) {
    const auto& c = GetParam();
    EXPECT_EQ(DecidePartLoad(c.fileFlags, c.deviceItem33, c.permitted, c.answer), c.decision);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PartLoadDecisions,
    ::testing::Values(DecisionCase{"AskWithoutPermission", 3, 3, 0, 0, PartLoadDecision::NeedsLearn},
                      DecisionCase{"AskNotYetAnswered", 3, 3, 1, 0, PartLoadDecision::AskOperator},
                      DecisionCase{"AskAnswered", 3, 3, 1, 2, PartLoadDecision::Load},
                      DecisionCase{"AlwaysForAnyone", 4, 0, 0, 0, PartLoadDecision::Load},
                      DecisionCase{"NoFlagsWithoutPermission", 0, 0, 0, 0, PartLoadDecision::NeedsLearn},
                      DecisionCase{"NoFlagsWithPermission", 0, 0, 1, 0, PartLoadDecision::Load},
                      DecisionCase{"UnitDoesNotAsk", 3, 0, 1, 0, PartLoadDecision::Load}),
    [](const auto& info) { return std::string(info.param.name); });

// Part data is checked as the loader cuts it: a record cut short still
// counts by its code, a record of no bytes has none.
TEST(PartRecords, OnlyTheRecordsOfItsKindBelongToAPart) {
    // Builds one record: a four-byte big-endian length, then the bytes. A nonzero length overrides
    // the real size, so rec({55, 1}, 400) announces 400 (00 00 01 90) but carries two bytes.
    auto rec = [](std::initializer_list<int> bytes, uint32_t length = 0) {
        std::string body;
        for (int b : bytes) body.push_back(char(b));
        const uint32_t n = length ? length : uint32_t(body.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
    };
    // The first byte of a record is its code, and the first code outside the kind's own set is the
    // expected answer; nullopt means none was found. The sets differ by kind: 31 belongs in a part
    // but is foreign in a machine set, and 36 is the reverse. In the generic command only the
    // leading 55 counts, not the 71 inside it.
    const struct {
        const char* name;
        PartKind kind;
        std::string records;
        std::optional<uint8_t> foreign;
    } cases[] = {
        {"every part record", PartKind::Part,
         rec({40, 0}) + rec({65, 0}) + rec({66, 0}) + rec({33, 0}) + rec({30, 0}) + rec({32, 0}) + rec({31, 0}) +
             rec({60, 0}) + rec({1, 0}),
         std::nullopt},
        {"a generic command behind them", PartKind::Part, rec({40, 0}) + rec({55, 1, 0xFF, 3, 71}), 55},
        {"a defaults command", PartKind::Part, rec({90, 0, 254}), 90},
        {"a machine record in a part", PartKind::Part, rec({36, 0}), 36},
        {"machine inputs and outputs", PartKind::MachineIO, rec({36, 0}) + rec({37, 0}), std::nullopt},
        {"a part record in a machine set", PartKind::MachineIO, rec({37, 0}) + rec({31, 0}), 31},
        {"a last record cut short still counts", PartKind::Part, rec({31, 0}) + rec({55, 1}, 400), 55},
        {"a record of no bytes is no record", PartKind::Part, rec({}) + rec({31}), std::nullopt},
        {"a length without its record", PartKind::Part, rec({31}) + std::string("\0\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ForeignRecordIn(c.records, c.kind), c.foreign) << c.name;
        // The same records as a file holds them, behind its version (and flag byte).
        const std::string header = c.kind == PartKind::Part ? std::string("\x01\x02\x00", 3) : std::string("\x01\x02", 2);
        // The header has to match the kind: a flag byte too many or too few would shift every
        // length by one byte and the codes would be read from other positions.
        EXPECT_EQ(ForeignRecordInFile(header + c.records, c.kind), c.foreign) << c.name << " in a file";
    }
}

}  // namespace
