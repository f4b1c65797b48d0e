/*
 * Checks user files from the byte level up to a login from a drive. Each file test works in
 * isolated folders, writes files either through the code under test or as raw bytes, and reads
 * them back into a fresh user object. Permission, passcode and name tests need no files and work
 * on records in memory. Tables of cases run through one loop, with the case name traced so that a
 * failure tells which row broke. The drive tests add a second folder for the drive and give its
 * files rights that the unit never granted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/Cipher/InstallationSecret.h"
#include "Shared/Users/UserFile.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

// The key every installation ships with, as the user manager has always used it.
constexpr const char* kShippedKey = "Qw7pLm2#Zr9xKt4&Nv8cBy3*Hs6dJf1!Ug5kWe0Ai";

// A file that cannot be opened gives an empty string, which the size checks of the callers then
// catch.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file is closed before anyone reads it.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Fills each area of the record: both texts, two permission bytes (51 and 54) and the button bits
// 0x28. Comparing whole records therefore notices a loss in any of them.
stUserRecord Operator() {
    stUserRecord r;
    r.SetPasscode("4711");
    r.SetBarcode("U-0815");
    r.SetPermission(PERM_LEARN | PERM_FAIL_RESET, 1);
    r.SetHiddenButtons(HIDE_LOG_BUTTON | HIDE_TOOLS_BUTTON);
    return r;
}

class UserFile : public ::testing::Test {
protected:
    fs::path Users() const { return folders.Data() / "Users"; }
    // The test framework makes a new fixture object for each test, so no test sees the folders'
    // contents left by another.
    testsupport::IsolatedFolders folders;
};

TEST_F(UserFile, AWrittenFileIs146BytesAndReadsBackUnderItsFileName) {
    fs::create_directories(Users());
    const fs::path path = Users() / "Shift2.svu";
    ASSERT_TRUE(WriteUserFile(path, Operator()));
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 146u);
    EXPECT_EQ(uint8_t(bytes[0]), 1);
    EXPECT_EQ(uint8_t(bytes[145]), 0);
    // Searches the raw file, so it would find the passcode if the record were written without the
    // cipher.
    EXPECT_EQ(bytes.find("4711"), std::string::npos) << "the passcode is stored in the clear";

    CObjSecurity user;
    std::string error;
    ASSERT_TRUE(ReadUserFile(path, user, 0, &error)) << error;
    EXPECT_EQ(user.m_Record, Operator());
    EXPECT_EQ(user.m_strName, "Shift2");
    EXPECT_EQ(user.m_strPath, path.string());
    EXPECT_EQ(user.m_bLoaded, 1);
    EXPECT_EQ(user.m_bFromDrive, 0);
}

TEST_F(UserFile, TheShippedKeyIsTheDefaultSoFilesOfTheUserManagerOpen) {
    const fs::path path = Users() / "Maker.svu";
    // Encodes with the key given here but reads with the one the installation supplies, so the
    // test passes only while the two agree.
    WriteBytes(path, EncodeUserFile(Operator(), kShippedKey));
    CObjSecurity user;
    std::string error;
    ASSERT_TRUE(ReadUserFile(path, user, 0, &error)) << error;
    EXPECT_EQ(user.m_Record.Passcode(), "4711");
}

TEST_F(UserFile, FilesAreReadFrom145BytesOnAndOtherwiseRefusedWithAReason) {
    const std::string good = EncodeUserFile(Operator(), kShippedKey);
    std::string flipped = good;
    // Offset 45 in the file is record byte 44, because the format byte comes first. The cipher's
    // blocks are 8 bytes long, so the damage spreads over record bytes 40 to 47 and no further.
    // The passcode "4711" ends with its zero at byte 7, outside that block, so the refusal has to
    // come from the permission bytes.
    flipped[45] = char(flipped[45] ^ 0x40);  // the block of the permission bytes 43 to 47
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        {"146 bytes", good, true, ""},
        {"145 bytes: the pad byte is not needed", good.substr(0, 145), true, ""},
        {"bytes after the pad are ignored", good + "trailing", true, ""},
        {"a format byte other than 1", std::string(1, '\x07') + good.substr(1), true, ""},
        {"100 bytes", good.substr(0, 100), false, "at least 145"},
        {"144 bytes", good.substr(0, 144), false, "at least 145"},
        {"empty", "", false, "at least 145"},
        {"a damaged block of permission bytes", flipped, false, "does not decipher"},
        {"made with another key", EncodeUserFile(Operator(), "another installation's key"), false, "does not decipher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Users() / "Case.svu";
        WriteBytes(path, c.bytes);
        CObjSecurity user;
        // A name set beforehand shows whether a refused read has touched the object.
        user.m_strName = "before";
        std::string error;
        EXPECT_EQ(ReadUserFile(path, user, 0, &error), c.read);
        if (c.read) {
            EXPECT_EQ(user.m_Record, Operator());
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(user.m_strName, "before") << "a refused file changed the user";
            EXPECT_EQ(user.m_Record, stUserRecord{}) << "a refused file granted rights";
        }
    }
    // The missing file stands apart from the table because the loop writes a file for each row.
    CObjSecurity user;
    std::string error;
    EXPECT_FALSE(ReadUserFile(Users() / "Nobody.svu", user, 0, &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

TEST_F(UserFile, ADefaultFileWithFormatByteZeroIsRebuiltAsTheDefaultUser) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool rebuilt;
    };
    // A valid enciphered record behind a zero format byte. The same bytes are rebuilt under the
    // name default.svu but decode normally under another name, so the file name alone makes the
    // difference.
    const std::string zeroFormat = std::string(1, '\0') + EncodeUserFile(Operator(), kShippedKey).substr(1);
    const Case cases[] = {
        {"format byte 0", "default.svu", zeroFormat, true},
        {"empty file", "default.svu", "", true},
        {"the name in another case", "DEFAULT.SVU", std::string(146, '\0'), true},
        {"format byte 0 of another user is read as a record", "Shift1.svu", zeroFormat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the file system ignores case, DEFAULT.SVU and default.svu are one file; an empty
        // folder keeps the rows independent of each other.
        fs::remove_all(Users());
        const fs::path path = Users() / c.file;
        WriteBytes(path, c.bytes);
        CObjSecurity user;
        ASSERT_TRUE(ReadUserFile(path, user, 0));
        if (!c.rebuilt) {
            EXPECT_EQ(user.m_Record, Operator());
            continue;
        }
        EXPECT_EQ(user.m_strName, "Default");
        EXPECT_TRUE(user.HasPermission(PERM_LEARN));
        EXPECT_TRUE(user.HasPermission(PERM_LOAD_PART));
        // The mask passes when either right is granted, so one false result rules out both.
        EXPECT_FALSE(user.HasPermission(PERM_CONFIGURATION | PERM_FAIL_RESET));
        EXPECT_EQ(user.m_Record.Passcode(), "");
        const std::string rewritten = ReadBytes(path);
        ASSERT_EQ(rewritten.size(), 146u);
        EXPECT_EQ(uint8_t(rewritten[0]), 1);
        // The format byte is now 1, so this read goes through normal decoding and shows that the
        // saved record equals the one in memory.
        CObjSecurity again;
        ASSERT_TRUE(ReadUserFile(path, again, 0));
        EXPECT_EQ(again.m_Record, user.m_Record);
    }
}

TEST(UserPermission, MasksPassByLevelOrByTheirOwnByte) {
    // Sets raw byte offsets, not the named constants, so that a moved constant in the record makes
    // these tests fail.
    auto with = [](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        stUserRecord r;
        for (auto [at, v] : bytes) r.bytes[at] = v;
        return r;
    };
    const stUserRecord none, supervisor = with({{1, 1}}), allRights = with({{2, 1}}),
                             blocked = with({{0, 1}, {2, 1}}), learn = with({{51, 1}}),
                             logs = with({{102, 1}}), spare = with({{50, 1}, {52, 1}});
    struct Case {
        const char* name;
        // A reference, so the records above have to outlive the table.
        const stUserRecord& record;
        uint32_t mask;
        bool passes;
    };
    // Mask 0 asks for nothing and still passes by a level only, since the single bytes need an
    // asked bit to match. The bit 0x100 has no byte of its own, yet the level of byte 1 grants it.
    // With PERM_UNIT_MODE in the mask that level grants nothing, not even the learn right asked
    // for beside it.
    const Case cases[] = {
        {"nobody, learn", none, PERM_LEARN, false},
        {"nobody, no bit", none, 0, false},
        {"supervisor, learn and configuration", supervisor, PERM_LEARN | PERM_CONFIGURATION, true},
        {"supervisor, a bit without a byte", supervisor, 0x100, true},
        {"supervisor, unit mode", supervisor, PERM_UNIT_MODE, false},
        {"supervisor, unit mode among others", supervisor, PERM_UNIT_MODE | PERM_LEARN, false},
        {"all rights, unit mode", allRights, PERM_UNIT_MODE, true},
        {"all rights, mask 0", allRights, 0, true},
        {"all rights withdrawn", blocked, PERM_UNIT_MODE, false},
        {"all rights withdrawn, learn", blocked, PERM_LEARN, false},
        {"learn byte, learn", learn, PERM_LEARN, true},
        {"learn byte, learn or fail reset", learn, PERM_FAIL_RESET | PERM_LEARN, true},
        {"learn byte, fail reset", learn, PERM_FAIL_RESET, false},
        {"learn byte, unit mode", learn, PERM_UNIT_MODE, false},
        {"security-log byte 102", logs, PERM_MANAGE_SECURITY_LOGS, true},
        {"bytes 50 and 52 grant nothing", spare, 0xFFFFFFFFu & ~PERM_UNIT_MODE & ~0x1000u & ~0x200u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckUserPermission(c.record, c.mask), c.passes);
    }
}

TEST(UserPermission, EachPermissionBitHasTheByteOfItsTable) {
    // Written out separately from the table in the code, so two entries swapped there are noticed
    // here. The rows with -1 are bits that have no byte.
    const std::pair<uint32_t, int> expected[] = {
        {PERM_CONFIGURATION, 43}, {PERM_EDIT_TOLERANCES, 44}, {PERM_SECURITY, 45},   {PERM_PARTS_MANAGER, 46},
        {PERM_MANAGE_LOGS, 47},   {PERM_MANAGE_AUTO_LOGS, 48}, {PERM_MANAGE_RT_FILES, 49}, {PERM_LEARN, 51},
        {PERM_ZONE_SETTINGS, 53}, {PERM_FAIL_RESET, 54},     {PERM_LOAD_PART, 55},   {PERM_SETUP_MODE, 56},
        {PERM_REAL_TIME, 57},     {PERM_MANAGE_SECURITY_LOGS, 102}, {PERM_UNIT_MODE, -1}, {0x4, -1}, {0x2000, -1},
    };
    for (auto [bit, byte] : expected) {
        EXPECT_EQ(PermissionByte(bit), byte) << std::hex << bit;
        // These bits have nothing to set, and -1 would turn into a huge index below.
        if (byte < 0) continue;
        stUserRecord r;
        r.SetPermission(bit, 1);
        EXPECT_EQ(r.bytes[size_t(byte)], 1);
        EXPECT_TRUE(CheckUserPermission(r, bit));
    }
}

TEST(UserPermission, LevelsSeeEveryButton) {
    CObjSecurity u;
    u.m_Record.SetHiddenButtons(HIDE_ALL_BUTTONS);
    EXPECT_TRUE(u.IsButtonHidden(HIDE_LEARN_BUTTON));
    // The hidden bits stay set, so the changed answer comes from the level alone.
    u.m_Record.bytes[1] = 1;
    EXPECT_FALSE(u.IsButtonHidden(HIDE_ALL_BUTTONS));
}

TEST(UserPasscode, OnlyTheWholePasscodeMatchesAndAnEmptyOneNever) {
    struct Case {
        const char* stored;
        const char* typed;
        bool match;
    };
    // A leading part and a longer text are both refused. The row with two empty texts is the one a
    // plain comparison would let through.
    const Case cases[] = {
        {"4711", "4711", true}, {"4711", "471", false}, {"4711", "47111", false},
        {"4711", "", false},    {"", "", false},        {"", "0", false},
    };
    for (const Case& c : cases) {
        CObjSecurity u;
        u.SetPasscode(c.stored);
        EXPECT_EQ(MatchUserPasscode(u, c.typed), c.match) << c.stored << " / " << c.typed;
    }
    CObjSecurity u;
    // Of 60 characters 39 are kept; the fortieth byte stays zero as the terminator.
    u.SetPasscode(std::string(60, '7'));
    EXPECT_EQ(u.m_Record.Passcode(), std::string(39, '7')) << "39 characters and the zero fit the field";
}

TEST(UserName, AUserNameIsOnePathComponent) {
    // "../admin" is refused for its slash; dots are refused only when they are the whole name. A
    // space is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"Shift2", true}, {"ADMIN", true}, {"Jo Smith", true}, {"", false}, {".", false}, {"..", false},
        {"../admin", false}, {"a/b", false}, {"a\\b", false}, {"tab\tname", false}, {"line\nfeed", false},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(IsUserName(name), ok) << name;
}

class DriveUserFile : public UserFile {
protected:
    // Gives the unit two users with different rights: Shift2 with single permissions and Admin
    // with the level of byte 1. The drive's files claim byte 2 instead, so the record a login
    // returns shows whose rights were taken. A failed assertion in here also skips the test body.
    void SetUp() override {
        fs::create_directories(Users());
        stUserRecord shift = Operator();
        ASSERT_TRUE(WriteUserFile(Users() / "Shift2.svu", shift));
        stUserRecord admin;
        admin.bytes[1] = 1;
        admin.SetPasscode("9090");
        ASSERT_TRUE(WriteUserFile(Users() / "Admin.svu", admin));
    }
    fs::path Drive() const { return m_drive.Path(); }
    void OnDrive(const fs::path& relative, stUserRecord r) {
        fs::create_directories((Drive() / relative).parent_path());
        // Uses the key the unit reads with, so the drive's files decipher and a refusal comes from
        // the checks behind that.
        WriteBytes(Drive() / relative, EncodeUserFile(r, kShippedKey));
    }
    static stUserRecord Claiming(const char* passcode) {
        stUserRecord r;
        r.SetPasscode(passcode);
        r.bytes[2] = 1;  // a drive's file claims every right
        return r;
    }
    testsupport::TempFolder m_drive{"strivel-drive"};
};

TEST_F(DriveUserFile, AUserOfThisUnitWithItsPasscodeLogsInWithTheUnitsOwnRights) {
    OnDrive("Users/Shift2.svu", Claiming("4711"));
    CObjSecurity user;
    std::string error;
    // The folder is passed with a trailing slash, the form that needs trimming before the drive's
    // root can be found.
    ASSERT_TRUE(ReadDriveUserFile(Drive() / "Users/", Users(), user, &error)) << error;
    EXPECT_EQ(user.m_strName, "Shift2");
    EXPECT_EQ(user.m_bFromDrive, 1);
    EXPECT_EQ(user.m_Record, Operator()) << "the rights are the unit's, not the drive's";
    EXPECT_FALSE(CheckUserPermission(user.m_Record, PERM_UNIT_MODE));
}

TEST_F(DriveUserFile, TheFileIsChosenByRootFileThenAdminThenFirst) {
    stUserRecord admin = Claiming("9090");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, stUserRecord>> files;
        bool read;
        const char* user;
    };
    // The losing files are made so that choosing them would turn the result round. The unit has no
    // user b, so success in the first row proves that Admin.svu was taken; in the third row
    // Admin.svu would succeed, so failure proves that vexum.svu was. In the second row the drive's
    // user is admin while the unit's file is Admin.svu, which do not meet where the file system
    // tells case apart.
    const Case cases[] = {
        {"Admin.svu wins over b.svu", {{"Users/b.svu", Claiming("x")}, {"Users/Admin.svu", admin}}, true, "Admin"},
        {"admin.svu is chosen and must name a user of this unit exactly", {{"Users/zz.svu", Claiming("x")}, {"Users/admin.svu", admin}}, false, "admin"},
        {"the root file wins, and names no user of this unit", {{"vexum.svu", Claiming("x")}, {"Users/Admin.svu", admin}}, false, ""},
        {"no file", {}, false, ""},
        {"a user this unit does not have", {{"Users/Stranger.svu", Claiming("4711")}}, false, ""},
        {"the right name with another passcode", {{"Users/Shift2.svu", Claiming("1234")}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Drive() / "Users");
        // Removing a file that is not there is no error, so this also works for rows without a
        // root file.
        fs::remove(Drive() / "vexum.svu");
        fs::create_directories(Drive() / "Users");
        for (const auto& [file, record] : c.files) OnDrive(file, record);
        CObjSecurity user;
        std::string error;
        const bool read = ReadDriveUserFile(Drive() / "Users/", Users(), user, &error);
        EXPECT_EQ(read, c.read) << error;
        if (read) {
            EXPECT_EQ(user.m_strName, c.user);
            EXPECT_EQ(user.m_Record.bytes[2], 0) << "the drive's claimed level was taken";
            // Byte 1 can only come from the unit's Admin.svu, as the drive's record leaves it at
            // 0.
            EXPECT_EQ(user.m_Record.bytes[1], 1);
        } else {
            EXPECT_FALSE(error.empty());
            // The object was fresh, so an empty record means the refusal copied nothing from
            // either file.
            EXPECT_EQ(user.m_Record, stUserRecord{});
        }
    }
}

TEST_F(UserFile, TheRecreatedAdminsPasscodeIsAnInstallationSetting) {
    // Asked before the secret file is written, which covers the case without one.
    EXPECT_EQ(AdminPasscode(), "") << "the shipped value";
    const fs::path secret = InstallationSecretPath("AdminPasscode");
    // The file ends in a line feed and the expected passcode does not: a line feed left by an
    // editor must not become part of it.
    WriteBytes(secret, "2468\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(AdminPasscode(), "2468");
}

}  // namespace
