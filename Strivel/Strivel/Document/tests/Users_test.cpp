// Users of the document: logins by name, barcode and drive, the rights a
// failed login leaves (none), the default users, and what the security log
// records of it all (never a passcode).

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;

namespace {

// The fixture has no SetUp, so each test calls Start() itself; until then doc and logic are null.
class Logins : public UsersDoc {};

// One login attempt and what must follow it. The result is 1 for a login, 0 when the name or
// passcode is not accepted, and 255 when the passcode is right but the user lacks the right in
// mask. A mask of 0 asks for no right.
struct LoginCase {
    const char* name;
    const char* user;
    const char* passcode;
    uint32_t mask;
    uint8_t result;
    const char* logged;  // the security log's entry
};

// The row with "../Users/Learner" would lead back to the real Learner.svu and carries its right
// passcode, so only a check of the name itself can turn it down. Its log entry leaves the given
// name out, unlike those of the other failures.
TEST_F(Logins, LoginAnswersAndLogsEveryAttempt) {
    Start();
    const LoginCase cases[] = {
        {"right passcode", "Learner", "1111", 0, 1, "User login Learner"},
        {"right passcode and right", "Learner", "1111", PERM_LEARN, 1, "User login Learner"},
        {"wrong passcode", "Learner", "1112", 0, 0, "User login failed Learner"},
        {"no such user", "Nobody", "1111", 0, 0, "User login failed Nobody"},
        {"a right the user lacks", "Resetter", "2222", PERM_LEARN, 255, "User login refused Resetter: permission missing"},
        {"a name that walks out of the folder", "../Users/Learner", "1111", 0, 0, "User login failed (not a user name)"},
        {"the default user has no passcode", "default", "", 0, 0, "User login failed default"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Delivers what the previous row's Logout() may still have queued, so that the clear below
        // removes it and the count of UM_USER_CHANGED belongs to this row alone.
        Pump(10ms);
        mainWindow.messages.clear();
        EXPECT_EQ(doc->LoginUser(c.user, c.passcode, c.mask), c.result);
        Pump(10ms);
        // Compared with 1 because 255 is a refusal too, although it is not zero.
        EXPECT_EQ(doc->IsLoggedIn(), c.result == 1);
        EXPECT_EQ(mainWindow.Count(UM_USER_CHANGED), c.result == 1 ? 1 : 0);
        const std::string log = SecurityLog();
        EXPECT_NE(log.find(std::string(" - ") + c.logged), std::string::npos) << log;
        // Runs after failed rows as well, so each row starts with nobody logged in.
        doc->Logout();
    }
    const std::string log = SecurityLog();
    // Searches the whole log once all rows are done. 1112 is the mistyped passcode, which must
    // stay out of the log just like the right ones.
    for (const char* secret : {"1111", "1112", "2222"}) EXPECT_EQ(log.find(secret), std::string::npos) << "a passcode was logged";
}

// There is no Logout() between the attempts: the failed login itself has to take away what Learner
// held. Start() gives the default user no rights, so nothing else can grant them.
TEST_F(Logins, AFailedLoginLeavesNoRightOfTheUserBefore) {
    Start();
    ASSERT_EQ(doc->LoginUser("Learner", "1111", 0), 1);
    EXPECT_TRUE(doc->HasPermission(PERM_LEARN, 0));
    EXPECT_EQ(doc->LoginUser("Resetter", "9999", 0), 0);
    EXPECT_FALSE(doc->HasPermission(PERM_LEARN, 0)) << "the previous user's rights stayed in force";
    EXPECT_FALSE(doc->HasPermission(PERM_FAIL_RESET, 0));
    // The passcode is right this time, but Resetter lacks Learn. The refusal must not leave even
    // Fail Reset in force, which Resetter does hold.
    EXPECT_EQ(doc->LoginUser("Resetter", "2222", PERM_LEARN), 255);
    EXPECT_FALSE(doc->HasPermission(PERM_FAIL_RESET, 0));
}

// Start() writes these two rights into default.svu before the document starts, and no login
// follows.
TEST_F(Logins, TheDefaultUsersRightsHoldWithoutALogin) {
    Start(PERM_LEARN | PERM_LOAD_PART);
    EXPECT_TRUE(doc->HasPermission(PERM_LEARN, 0));
    // A mask of several rights passes when one of them is held: Load Part is there and
    // Configuration is not, so the pair passes while Configuration alone fails on the next line.
    EXPECT_TRUE(doc->HasPermission(PERM_LOAD_PART | PERM_CONFIGURATION, 0));
    EXPECT_FALSE(doc->HasPermission(PERM_CONFIGURATION, 0));
    EXPECT_FALSE(doc->IsSupervisor());
}

// Both records have a rights mask of 0, so what they may do comes from their level byte alone.
// kAllRights makes an administrator, who is a supervisor too; kMostRights makes a supervisor
// without Unit Mode. The files are written after Start(), so a login has to find users added while
// the document runs.
TEST_F(Logins, LevelsOfTheLoggedInUser) {
    Start();
    stUserRecord boss = UserWith("5555", 0);
    boss.bytes[stUserRecord::kAllRights] = 1;
    ASSERT_TRUE(WriteUserFile(Users() / "Boss.svu", boss));
    stUserRecord chief = UserWith("6666", 0);
    chief.bytes[stUserRecord::kMostRights] = 1;
    ASSERT_TRUE(WriteUserFile(Users() / "Chief.svu", chief));
    ASSERT_EQ(doc->LoginUser("Boss", "5555", PERM_UNIT_MODE), 1);
    EXPECT_TRUE(doc->IsAdministrator());
    EXPECT_TRUE(doc->IsSupervisor());
    // Boss is still logged in here. Chief is refused for Unit Mode, then accepted on the next line
    // with the same passcode for Configuration.
    EXPECT_EQ(doc->LoginUser("Chief", "6666", PERM_UNIT_MODE), 255);
    ASSERT_EQ(doc->LoginUser("Chief", "6666", PERM_CONFIGURATION), 1);
    EXPECT_FALSE(doc->IsAdministrator());
    EXPECT_TRUE(doc->IsSupervisor());
    EXPECT_FALSE(doc->HasPermission(PERM_UNIT_MODE, 0));
    // With nobody logged in only the default user's rights count, and that user has none here.
    doc->Logout();
    EXPECT_FALSE(doc->IsSupervisor());
}

// These checks answer by rules that differ from LoginUser(): an unknown user gives 255 instead of
// 0, and a mask of 0 gives 255 instead of passing. Callers cannot swap one for the other without
// handling both cases.
TEST_F(Logins, PasscodeAndBarcodeChecksLogNobodyIn) {
    Start();
    stUserRecord scanned = UserWith("7777", PERM_FAIL_RESET);
    scanned.SetBarcode("U-42");
    ASSERT_TRUE(WriteUserFile(Users() / "Scanned.svu", scanned));
    const struct {
        const char* user;
        const char* passcode;
        uint32_t mask;
        uint8_t result;
    } passcodes[] = {
        {"Learner", "1111", PERM_LEARN, 1}, {"Learner", "0000", PERM_LEARN, 0}, {"Learner", "1111", PERM_FAIL_RESET, 255},
        {"Nobody", "1111", PERM_LEARN, 255}, {"Learner", "1111", 0, 255},
    };
    for (const auto& c : passcodes)
        EXPECT_EQ(doc->CheckUserPasscode(c.user, c.passcode, c.mask), c.result) << c.user << " " << c.passcode;
    // A barcode must match as a whole: "U-4" is only the start of "U-42" and finds nobody. A known
    // barcode without the right asked for gives 255, as with passcodes.
    const struct {
        const char* barcode;
        uint32_t mask;
        uint8_t result;
    } barcodes[] = {{"U-42", PERM_FAIL_RESET, 1}, {"U-42", PERM_LEARN, 255}, {"U-4", PERM_FAIL_RESET, 0}, {"", 0xFFFFFFFF, 0}};
    for (const auto& c : barcodes) EXPECT_EQ(doc->CheckUserBarcode(c.barcode, c.mask), c.result) << c.barcode;
    // Holds after the successful checks too, since a check only answers and changes no login.
    EXPECT_FALSE(doc->IsLoggedIn());
}

TEST_F(Logins, ListUsersLeavesOutTheDefaultUser) {
    Start();
    // Clears the folder of the fixture's users and of the admin.svu that the start makes when it
    // is missing. Removing a file that is not there is no error.
    for (const char* f : {"Learner.svu", "Resetter.svu", "Viewer.svu", "admin.svu"}) std::filesystem::remove(Users() / f);
    // The default user must be left out however its file name is capitalised.
    std::filesystem::rename(Users() / "default.svu", Users() / "Default.svu");
    ASSERT_TRUE(WriteUserFile(Users() / "Shift2.svu", UserWith("1", 0)));
    // An admin is listed like other users, with the name spelled as it is on the disk.
    ASSERT_TRUE(WriteUserFile(Users() / "ADMIN.svu", UserWith("1", 0)));
    // A folder with a user file's extension is not a user and must not be listed.
    std::filesystem::create_directories(Users() / "folder.svu");
    std::vector<std::string> names;
    doc->ListUsers(names);
    // The order in which a directory is read is not specified, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ADMIN", "Shift2"}));
}

// A drive login needs a file that decodes with this installation's key and a user of the same name
// on the unit. The drive only says who is there; the rights come from the unit's own file.
TEST_F(Logins, ADriveLoginTakesTheUnitsRightsAndItsRemovalLogsOut) {
    Start();
    testsupport::TempFolder drive("strivel-drive");
    std::filesystem::create_directories(drive.Path() / "Users");
    // The drive's record contradicts the unit's on purpose: no Fail Reset, but the level with all
    // rights. Fail Reset granted and Unit Mode denied below can then only come from the unit's
    // Resetter.svu.
    stUserRecord claim = UserWith("2222", 0);
    claim.bytes[stUserRecord::kAllRights] = 1;
    ASSERT_TRUE(WriteUserFile(drive.Path() / "Users" / "Resetter.svu", claim));
    doc->LoginFromDrive((drive.Path() / "Users/").string());
    Pump(10ms);
    ASSERT_TRUE(doc->IsLoggedIn());
    EXPECT_EQ(doc->GetUserDisplayName(), "Resetter (USB)");
    EXPECT_TRUE(doc->HasPermission(PERM_FAIL_RESET, 0));
    EXPECT_FALSE(doc->HasPermission(PERM_UNIT_MODE, 0)) << "the drive's claimed level was taken";
    EXPECT_EQ(view.Count(UM_USB_USER_LOGIN), 1);
    // The user goes, and the rights taken from the unit's file go at the same time.
    doc->LoginFromDrive("");
    EXPECT_FALSE(doc->IsLoggedIn());
    EXPECT_FALSE(doc->HasPermission(PERM_FAIL_RESET, 0));
    const std::string log = SecurityLog();
    EXPECT_NE(log.find(" - User login Resetter"), std::string::npos);
    EXPECT_NE(log.find(" - User logout Resetter"), std::string::npos);

    // A stranger's file logs nobody in and writes no login.
    std::filesystem::remove(drive.Path() / "Users" / "Resetter.svu");
    // The same record with all rights, under a name the unit does not know.
    ASSERT_TRUE(WriteUserFile(drive.Path() / "Users" / "Stranger.svu", claim));
    doc->LoginFromDrive((drive.Path() / "Users/").string());
    EXPECT_FALSE(doc->IsLoggedIn());
    EXPECT_EQ(SecurityLog().find("Stranger"), std::string::npos);

    // The unit's own user, in a file that does not decode with this installation's key: no rights.
    std::filesystem::remove(drive.Path() / "Users" / "Stranger.svu");
    std::ofstream(drive.Path() / "Users" / "Resetter.svu", std::ios::binary)
        << EncodeUserFile(claim, "another installation's key");
    doc->LoginFromDrive((drive.Path() / "Users/").string());
    EXPECT_FALSE(doc->IsLoggedIn());
    EXPECT_FALSE(doc->HasPermission(PERM_FAIL_RESET, 0));
}

TEST_F(Logins, SwitchingTheSecurityLogKeepsOneObjectAndAHolderWritesOn) {
    Start();
    // A second owner, like a window that keeps the log open while the setting changes. Comparing
    // pointers below shows whether the document replaced its object.
    const std::shared_ptr<CSecurityLogging> held = doc->SecurityLog();
    ASSERT_TRUE(held);
    doc->SetSecurityLogging(1);
    EXPECT_EQ(doc->SecurityLog(), held);
    doc->SetSecurityLogging(2);
    EXPECT_EQ(doc->SecurityLog(), held) << "only 0 and 1 switch";
    doc->SetSecurityLogging(0);
    EXPECT_FALSE(doc->SecurityLog());
    // The document has let go of the log, but the shared pointer keeps the object alive and it
    // still accepts entries.
    EXPECT_TRUE(held->WriteEntry("Region 1 upper limit changed")) << "a configuration window still holds it";
}

// Starts the document without a fake logic and without writing users first, so that the start
// itself has to make the built-in ones.
class DefaultUsers : public ::testing::Test {
protected:
    // The settings file has to be in place before OnNewDocument(), because the tests check the
    // state that this start leaves.
    void Make(bool securityLog) {
        App();
        std::ofstream(folders.Data() / "StrivelServer.svs", std::ios::binary) << "SecurityLogging," << (securityLog ? 1 : 0) << "\r\n";
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(folders.Data()));
        ASSERT_TRUE(doc->OnNewDocument());
    }
    void TearDown() override { doc.reset(); }
    testsupport::IsolatedFolders folders;
    std::unique_ptr<CCommDoc> doc;
};

TEST_F(DefaultUsers, ANewFolderGetsDefaultAndAnAdminWithTheInstallationsPasscode) {
    // The passcode file must exist before Make(), since admin is created during the start. It ends
    // with a newline, yet the login below succeeds with the four digits alone, so the line end is
    // not part of the passcode.
    const auto secret = folders.Data() / "Secrets" / "AdminPasscode";
    std::filesystem::create_directories(secret.parent_path());
    std::ofstream(secret) << "8642\n";
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read);
    Make(true);
    // Read back from the disk, so the checks see what was written and not what the document holds
    // in memory.
    CObjSecurity def, admin;
    ASSERT_TRUE(ReadUserFile(folders.Data() / "Users" / "default.svu", def, 0));
    EXPECT_TRUE(CheckUserPermission(def.m_Record, PERM_LEARN));
    EXPECT_TRUE(CheckUserPermission(def.m_Record, PERM_LOAD_PART));
    EXPECT_FALSE(CheckUserPermission(def.m_Record, PERM_CONFIGURATION));
    ASSERT_TRUE(ReadUserFile(folders.Data() / "Users" / "admin.svu", admin, 0));
    // The made admin gets the kMostRights level, which is enough for the Configuration login on
    // the next line.
    EXPECT_EQ(admin.m_Record.bytes[stUserRecord::kMostRights], 1);
    EXPECT_EQ(doc->LoginUser("admin", "8642", PERM_CONFIGURATION), 1);
    EXPECT_TRUE(doc->HasPermission(PERM_LEARN, 0)) << "the default user was loaded";
    std::ifstream in(doc->SecurityLog()->FileOf(platform::NowSeconds()), std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(log.find("User admin recreated"), std::string::npos) << log;
    EXPECT_EQ(log.find("8642"), std::string::npos);
}

// No passcode file is written here, so the admin that the start makes has no passcode to log in
// with. With logging off, not even the Logging folder may appear.
TEST_F(DefaultUsers, WithoutTheSettingTheRecreatedAdminCannotLogIn) {
    Make(false);
    EXPECT_FALSE(doc->SecurityLog()) << "security logging is off";
    EXPECT_EQ(doc->LoginUser("admin", "", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(folders.Data() / "Logging"));
}

// A start that ended between the two writes, or a user file deleted by hand:
// the missing built-in user comes back, the one that is there stays as it was.
TEST_F(DefaultUsers, EachMissingBuiltInUserIsMadeOnItsOwn) {
    const std::filesystem::path users = folders.Data() / "Users";
    struct Case {
        const char* what;
        const char* present;  // the file there before the start, written by hand
        const char* missing;
    } cases[] = {
        {"default there, admin missing", "default.svu", "admin.svu"},
        {"admin there, default missing", "admin.svu", "default.svu"},
    };
    for (const Case& c : cases) {
        // Removes what the previous case left, or the second case would find both files present.
        std::filesystem::remove_all(users);
        std::filesystem::create_directories(users);
        // The passcode 1357 marks the handwritten file: it must survive the start in this file and
        // must not turn up in the one that is made.
        ASSERT_TRUE(WriteUserFile(users / c.present, UserWith("1357", PERM_FAIL_RESET)));
        Make(false);
        CObjSecurity present, made;
        ASSERT_TRUE(ReadUserFile(users / c.present, present, 0)) << c.what;
        EXPECT_EQ(present.m_Record.Passcode(), "1357") << c.what << ": the file that was there is kept";
        ASSERT_TRUE(ReadUserFile(users / c.missing, made, 0)) << c.what << ": the missing user is made";
        EXPECT_NE(made.m_Record.Passcode(), "1357") << c.what;
        // Ends this document before the next round deletes the folder it works on.
        doc.reset();
    }
}

// The assertion first makes sure that no Users folder exists, so the start has to create the
// folder as well as the two files.
TEST_F(DefaultUsers, AFreshDataFolderGetsItsUsersFolder) {
    ASSERT_FALSE(std::filesystem::exists(folders.Data() / "Users"));
    Make(false);
    EXPECT_TRUE(std::filesystem::exists(folders.Data() / "Users" / "default.svu"));
    EXPECT_TRUE(std::filesystem::exists(folders.Data() / "Users" / "admin.svu"));
    EXPECT_TRUE(doc->HasPermission(PERM_LEARN, 0)) << "Learn needs no passcode on a fresh unit";
}

}  // namespace
